// fuzz_harness.h: what the three fuzz targets share: the module loaded once
// per process, method calls through the real frame and the reference host,
// and the plain passes called directly on exact-size buffers.
//
// Each fuzz input gets a fresh reference host, so nothing outlives the input.
// The input string ends where readable memory ends (a guard page behind it),
// so a read past its n bytes faults; the result is built at exactly its size
// plus the one byte behind it, with no guard bytes, so that AddressSanitizer
// catches any write past it. Each call runs twice, with new strings filled
// with 0x00 and then 0xFF: a byte that the write pass leaves alone shows up
// as a difference. A broken promise prints what broke and aborts, which
// libFuzzer reports as a crash and keeps the input.
//
// Beside the method, every implementation of the list (codecs/
// implementations.h) that this processor runs is called directly, each on
// exact-size buffers, and must give the plain passes' bytes: on x86-64 the
// SSSE3 and AVX2 implementations as well as the one the method table chose, on
// AArch64 NEON. The frame's result must agree with them too.
#ifndef VELK_FUZZ_FUZZ_HARNESS_H
#define VELK_FUZZ_FUZZ_HARNESS_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/implementations.h"
#include "plugin/methods.h"
#include "tests/support/fail.h"
#include "tests/support/run_passes.h"
#include "tools/images/module_loader.h"
#include "tools/reference_host/reference_host.h"

namespace velkfuzz {

using refhost::Word;

using velkpasses::Fail;

inline void Require(bool holds, const char *what) {
  if (!holds)
    Fail(what);
}

// The module under test: VELK_MODULE, or the fuzz build's instrumented module.
inline refhost::ModuleImage &Image() {
  static std::unique_ptr<refhost::ModuleImage> image = [] {
    const char *path = std::getenv("VELK_MODULE");
    std::string error;
    auto loaded =
        refhost::LoadModule(path != nullptr && *path != '\0' ? path : VELK_FUZZ_MODULE, &error);
    if (loaded == nullptr)
      Fail("cannot load the module: " + error);
    return loaded;
  }();
  return *image;
}

// Which byte a method leaves behind its built result.
enum class ByteAfterResult {
  kZero,            // EncodeBase64: always 0
  kZeroUnlessEmpty, // DecodeBase64: 0 when the result has bytes
  kUntouched,       // the other four: the host's byte as it was
};

struct Method {
  const char *name;
  bool encoder;
  ByteAfterResult byteAfterResult;
  codecs::Method passes; // its passes in each implementation
};

// Method m of the list: its name, its direction (every codec's encoder, then
// its decoder) and, from its row of the method table, its byte behind.
inline Method MethodOf(codecs::Method m) {
  const plugin::ZeroByte zero = plugin::kMethods[m].ways.zeroByte;
  return {codecs::kMethodNames[m], m % 2 == 0,
          zero == plugin::kZeroAtSize         ? ByteAfterResult::kZero
          : zero == plugin::kZeroAtByteLength ? ByteAfterResult::kZeroUnlessEmpty
                                              : ByteAfterResult::kUntouched,
          m};
}

// One fuzz input's host: every method call of the input goes through it, and
// everything it holds goes with it.
class Session {
public:
  Session() : host_(Image()) {
    host_.logging = false;
    host_.exactBuilds = true;
    host_.Load();
    encoding_ = host_.NewEncoding("UTF-8");
  }

  // A method's result through the frame, the same under both fills.
  std::string Call(const Method &method, std::string_view data, Word extra = 0) {
    const std::string a = CallOnce(method, data, extra, 0x00);
    const std::string b = CallOnce(method, data, extra, 0xFF);
    if (a != b)
      Fail(std::string(method.name) + ": the result depends on the fill of the new string, so "
                                      "the write pass leaves a byte unwritten");
    return a;
  }

private:
  // Calls a method once, new strings filled with poison, and checks what the
  // frame promises for every call.
  std::string CallOnce(const Method &method, std::string_view data, Word extra, uint8_t poison) {
    host_.poison = poison;
    const refhost::RegisteredMethod *m = host_.FindMethod(method.name);
    if (m == nullptr)
      Fail(std::string(method.name) + " is not registered");
    const Word in = host_.NewString(data);
    std::vector<Word> args{in};
    if (m->parameters.size() > 1)
      args.push_back(method.encoder ? extra : encoding_);
    const Word out = host_.CallFunction(*m, args);
    auto fail = [&](const std::string &what) {
      Fail(std::string(method.name) + " of " + std::to_string(data.size()) + " bytes, fill " +
           std::to_string(poison) + ": " + what);
    };

    if (out == 0)
      fail("no result");
    if (host_.Bytes(in) != data)
      fail("the input was changed");
    const std::vector<std::string> problems = host_.Problems({in, out});
    if (!problems.empty())
      fail(problems.front());
    const refhost::ReferenceHost::String *result = host_.Find(out);
    const refhost::ReferenceHost::String *built = host_.Find(host_.lastBuilt);
    if (result == nullptr || built == nullptr)
      fail("result not found");
    if (method.encoder) {
      if (out != host_.lastBuilt)
        fail("an encoder returns the string it built");
      if (result->encoding != std::optional<uint32_t>(kEncodingASCII))
        fail("not tagged US-ASCII");
    } else if (result->label != "defined" || result->encodingObject != encoding_) {
      fail("not returned through DefineEncoding");
    }
    std::string bytes = host_.Bytes(out);
    if (built->length != static_cast<int64_t>(bytes.size()))
      fail("the built size differs from the result's");
    const uint8_t behind = built->block.host[built->length];
    const bool zero =
        method.byteAfterResult == ByteAfterResult::kZero ||
        (method.byteAfterResult == ByteAfterResult::kZeroUnlessEmpty && !bytes.empty());
    if (behind != (zero ? 0 : poison))
      fail("wrong byte behind the result: " + std::to_string(behind));
    host_.Release(in);
    host_.Release(out);
    return bytes;
  }

  refhost::ReferenceHost host_;
  Word encoding_ = 0;
};

// A pair of passes called directly (run_passes.h): the input in an
// exact-size heap copy, the result in an exact-size buffer written twice
// over two fills.
inline std::string RunExact(const std::string &what, const codecs::PassPair &passes,
                            std::string_view data, int32_t lineWrap) {
  const velkpasses::PassRun zeros = velkpasses::RunPasses(passes, data, lineWrap, 0x00);
  if (!zeros.ok)
    Fail(what + ": " + zeros.error);
  const velkpasses::PassRun ones = velkpasses::RunPasses(passes, data, lineWrap, 0xFF);
  if (!ones.ok)
    Fail(what + ": " + ones.error);
  if (zeros.bytes != ones.bytes)
    Fail(what + ": the write pass leaves a byte unwritten");
  return zeros.bytes;
}

// A method's passes in every implementation that this processor runs, each
// called directly; all must give the plain passes' bytes, which are returned.
inline std::string Passes(const Method &method, std::string_view data, int32_t lineWrap = 0) {
  const std::string name = method.name;
  const std::string expected =
      RunExact(name + " plain", codecs::kPlainImplementation.passes[method.passes], data, lineWrap);
  for (const codecs::Implementation *impl : codecs::kImplementations) {
    if (impl == &codecs::kPlainImplementation || !codecs::Runnable(*impl))
      continue;
    const std::string what = name + " " + impl->name;
    if (RunExact(what, impl->passes[method.passes], data, lineWrap) != expected)
      Fail(what + " differs from the plain passes, lineWrap " + std::to_string(lineWrap));
  }
  return expected;
}

// The longest input that a target takes: long enough for every vector path,
// short enough to keep the runs quick.
constexpr size_t kMaxInput = 1 << 16;

// A codec pair without a line width.
struct Pair {
  const char *tag; // the prefix of messages about the passes
  Method encode, decode;
  // Fails unless text, the encoding of x, keeps to the format.
  void (*checkShape)(std::string_view text, std::string_view x);
};

// One fuzz input x through a pair: the encoding keeps to the format and
// decodes back to x, decoding x as a text gives at most its own length
// (each in every implementation, which must agree), and through the frame
// both methods give the same bytes.
inline void FuzzPair(const Pair &p, std::string_view x) {
  const std::string tag = p.tag;
  const std::string text = Passes(p.encode, x);
  p.checkShape(text, x);
  if (Passes(p.decode, text) != x)
    Fail(tag + ": decode(encode(x)) != x");
  const std::string decoded = Passes(p.decode, x);
  if (decoded.size() > x.size())
    Fail(tag + ": a decoding longer than its text");

  Session session;
  const std::string encodeName = p.encode.name, decodeName = p.decode.name;
  if (session.Call(p.encode, x) != text)
    Fail(encodeName + " differs from the passes");
  if (session.Call(p.decode, text) != x)
    Fail(decodeName + "(" + encodeName + "(x)) != x");
  if (session.Call(p.decode, x) != decoded)
    Fail(decodeName + " differs from the passes");
}

} // namespace velkfuzz

// Loads the module once, before the first input. Each target is one
// translation unit that includes this header.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  velkfuzz::Image();
  return 0;
}

#endif
