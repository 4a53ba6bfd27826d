// passes_fuzz.cpp: every implementation's passes against the plain passes,
// alone: no host and no frame, so it runs many times as fast as the targets
// that go through the module.
//
// The first byte of the input picks a codec (and is EncodeBase64's line
// width, read as a signed byte). For each method of the codec the input lies
// flush against a guard page, behind it and then before it, so that a read
// past its n bytes or before its first faults at once. Every implementation that this processor
// runs must count the plain passes' size, and its write pass, into a result of exactly that size
// against the same guard page, must end at out + size and write the plain passes' bytes; the
// plain result is written over a fill of 0x00 and every other over 0xFF, so a byte left unwritten
// shows as a difference. The decoder also reads the encoder's text of the input, which must give
// the input back; DecodeBase64 reads as well the text without line breaks broken into lines of any
// width (from the input's second byte), with CR LF or LF. On x86-64 the AVX-512 implementation
// compiled from its own source over portable intrinsics runs as well
// (tests/support/portable_implementations.h), on every processor with AVX2.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/implementations.h"
#include "tests/support/base64_cases.h"
#include "tests/support/fail.h"
#include "tests/support/portable_implementations.h"
#include "tests/support/run_passes.h"

namespace {

using velkpasses::Fail;
using velkpasses::PassRun;
using velkpasses::RunPasses;
using velkpasses::Where;

// The longest input taken.
constexpr size_t kMaxInput = 1 << 16;

// The result of method m on text in every implementation, which must agree;
// the plain passes' result is returned.
std::string Check(codecs::Method m, std::string_view text, int32_t lineWrap) {
  if (text.size() > velkpasses::InputArena().Capacity())
    return std::string();
  // Where a failure was, spelled out only for its message.
  const auto where = [&] {
    return "method " + std::to_string(m) + ", n " + std::to_string(text.size()) + ", lineWrap " +
           std::to_string(lineWrap);
  };
  const PassRun plain =
      RunPasses(codecs::kPlainImplementation.passes[m], text, lineWrap, 0x00, Where::kBeforeGuard);
  if (!plain.ok)
    Fail("plain: " + plain.error + ", " + where());
  // Each implementation reads the input against the guard page behind it,
  // then against the one before it.
  for (const Where side : {Where::kBeforeGuard, Where::kAfterGuard}) {
    for (const codecs::Implementation *impl : velkpasses::ImplementationsToTest()) {
      if (impl == &codecs::kPlainImplementation || !codecs::Runnable(*impl))
        continue;
      const PassRun run = RunPasses(impl->passes[m], text, lineWrap, 0xFF, side);
      if (run.size != plain.size)
        Fail(std::string(impl->name) + " size differs from plain, " + where());
      if (!run.ok)
        Fail(std::string(impl->name) + ": " + run.error + ", " + where());
      if (run.bytes != plain.bytes)
        Fail(std::string(impl->name) + " bytes differ from plain, " + where());
    }
  }
  return plain.bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!velkpasses::InputArena().Ok() || !velkpasses::OutputArena().Ok())
    Fail("cannot map the arenas");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > kMaxInput)
    return 0;
  // The first byte picks the codec (its value modulo the number of codecs,
  // in the order of the list) and is Base64's line width, read as a signed
  // byte; the second is the width of Base64's lines in the text broken
  // into lines. Every codec gives two methods, its encoder and then its
  // decoder.
  constexpr uint32_t kCodecs = codecs::kMethodCount / 2;
  const std::string_view x(reinterpret_cast<const char *>(data), size);
  const uint8_t first = size >= 1 ? data[0] : 0;
  const codecs::Method encode = static_cast<codecs::Method>(2 * (first % kCodecs));
  const codecs::Method decode = static_cast<codecs::Method>(encode + 1);
  const int32_t lineWrap = encode == codecs::kEncodeBase64 ? static_cast<int8_t>(first) : 0;

  const std::string text = Check(encode, x, lineWrap);
  if (Check(decode, text, 0) != x)
    Fail("decode(encode(x)) != x, method " + std::to_string(encode));
  Check(decode, x, 0);
  if (encode == codecs::kEncodeBase64) {
    const size_t width = size >= 2 ? size_t{data[1]} + 1 : 76;
    const std::string lines = velkcases::BreakLines(Check(encode, x, 0), width,
                                                    size % 2 == 0 ? "\r\n" : "\n", (size & 2) == 0);
    if (Check(decode, lines, 0) != x)
      Fail("Base64 in lines of " + std::to_string(width) + " does not decode to x");
  }
  return 0;
}
