// codec_bench.cpp: the six methods against memcpy and the libraries that
// users would otherwise reach for, on the same inputs in the same run.
//
// Every case (a method and an input) is measured at 64 B, 4 KiB, 1 MiB and
// 64 MiB of data, in these forms:
//   - module: the method through the real frame and the reference host,
//     which logs nothing here (the host still fills every built string with
//     its poison byte and copies a decoder's result in DefineEncoding);
//   - fast, plain and the other implementations by name (ssse3, ...): the
//     chosen implementation's passes, the plain passes, and those of every
//     other implementation that the processor runs, alone: the size pass and
//     then the write pass into a buffer of that size;
//   - host: the host calls of one method call without the codec, in the
//     frame's order, so that the frame's own share can be told from the
//     host's;
//   - the peers from Debian's packages: OpenSSL, GLib, GMime and libcurl;
//   - memcpy of the input size, between page-aligned buffers.
// Throughput is counted in input bytes (for a decoder, the encoded text). At
// 64 B and 4 KiB each iteration takes the next of 64 different inputs, so
// that the branch predictor cannot learn one input by heart.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <glib.h>
#include <gmime/gmime.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/inputs.h"
#include "codecs/implementations.h"
#include "tests/run_passes.h"
#include "tools/reference_host/module_loader.h"
#include "tools/reference_host/reference_host.h"

namespace {

using namespace velkbench;
using refhost::Word;

constexpr size_t kSizes[] = {64, 4096, size_t{1} << 20, size_t{64} << 20};
constexpr size_t kSmallInputs = 64; // distinct inputs at 64 B and 4 KiB

std::string SizeName(size_t n) {
  if (n >= (1u << 20))
    return std::to_string(n >> 20) + "MiB";
  if (n >= 1024)
    return std::to_string(n >> 10) + "KiB";
  return std::to_string(n) + "B";
}

typedef codecs::PassPair Passes;

// One method and the data its inputs are made from.
struct Case {
  const char *method;
  const char *input; // its name in benchmark names
  DataKind kind;
  int32_t lineWrap;       // of EncodeBase64, and of the encoding a decoder reads
  codecs::Method passes;  // the method's passes in each implementation
  codecs::Method encoder; // for decoders: the method that makes their input
  bool decoder;
};

const Case kCases[] = {
    {"EncodeBase64", "random-lines76", DataKind::kRandom, 76, codecs::kEncodeBase64,
     codecs::kEncodeBase64, false},
    {"EncodeBase64", "random-nolines", DataKind::kRandom, 0, codecs::kEncodeBase64,
     codecs::kEncodeBase64, false},
    {"DecodeBase64", "random-lines76", DataKind::kRandom, 76, codecs::kDecodeBase64,
     codecs::kEncodeBase64, true},
    {"DecodeBase64", "random-nolines", DataKind::kRandom, 0, codecs::kDecodeBase64,
     codecs::kEncodeBase64, true},
    {"EncodeQuotedPrintable", "english", DataKind::kEnglish, 0, codecs::kEncodeQuotedPrintable,
     codecs::kEncodeQuotedPrintable, false},
    {"EncodeQuotedPrintable", "random", DataKind::kRandom, 0, codecs::kEncodeQuotedPrintable,
     codecs::kEncodeQuotedPrintable, false},
    {"DecodeQuotedPrintable", "english", DataKind::kEnglish, 0, codecs::kDecodeQuotedPrintable,
     codecs::kEncodeQuotedPrintable, true},
    {"DecodeQuotedPrintable", "random", DataKind::kRandom, 0, codecs::kDecodeQuotedPrintable,
     codecs::kEncodeQuotedPrintable, true},
    {"EncodeURLComponent", "query", DataKind::kQuery, 0, codecs::kEncodeURLComponent,
     codecs::kEncodeURLComponent, false},
    {"EncodeURLComponent", "random", DataKind::kRandom, 0, codecs::kEncodeURLComponent,
     codecs::kEncodeURLComponent, false},
    {"DecodeURLComponent", "query", DataKind::kQuery, 0, codecs::kDecodeURLComponent,
     codecs::kEncodeURLComponent, true},
    {"DecodeURLComponent", "random", DataKind::kRandom, 0, codecs::kDecodeURLComponent,
     codecs::kEncodeURLComponent, true},
};

// The module, loaded once, and its host, which keeps no logs.
struct ModuleHost {
  std::unique_ptr<refhost::ModuleImage> image;
  std::unique_ptr<refhost::ReferenceHost> host;
};

ModuleHost &Host() {
  static ModuleHost m = [] {
    ModuleHost h;
    std::string error;
    h.image = refhost::LoadModule(VELK_BENCH_MODULE, &error);
    if (!h.image) {
      std::fprintf(stderr, "cannot load the module: %s\n", error.c_str());
      std::exit(1);
    }
    h.host = std::make_unique<refhost::ReferenceHost>(*h.image);
    h.host->logging = false;
    h.host->Load();
    return h;
  }();
  return m;
}

// The inputs of one case at one size, made on first use and kept.
struct Inputs {
  std::vector<std::string> bytes; // one, or kSmallInputs at small sizes
  std::vector<Word> strings;      // the same as host strings, made on first use
  size_t largest = 0;
};

Inputs &InputsFor(const Case &c, size_t n) {
  static std::map<std::pair<const Case *, size_t>, Inputs> cache;
  Inputs &in = cache[{&c, n}];
  if (in.bytes.empty()) {
    const size_t count = n <= 4096 ? kSmallInputs : 1;
    for (size_t k = 0; k < count; ++k) {
      std::string data = MakeData(c.kind, n, static_cast<uint32_t>(1000 * n + k));
      if (c.decoder)
        data =
            velkpasses::RunPasses(codecs::kPlainImplementation.passes[c.encoder], data, c.lineWrap)
                .bytes;
      in.largest = std::max(in.largest, data.size());
      in.bytes.push_back(std::move(data));
    }
  }
  return in;
}

std::vector<Word> &StringsFor(Inputs &in) {
  if (in.strings.empty())
    for (const std::string &s : in.bytes)
      in.strings.push_back(Host().host->NewString(s));
  return in.strings;
}

// A buffer for results of any input of in.
uint8_t *ResultBuffer(const Inputs &in) {
  static std::vector<uint8_t> buffer;
  const size_t need = 4 * in.largest + 4096; // above every result, soft line breaks included
  if (buffer.size() < need)
    buffer.resize(need);
  return buffer.data();
}

// Runs body on the next input each iteration and counts its bytes.
template <class Body> void Loop(benchmark::State &state, const Inputs &in, Body body) {
  size_t k = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    const std::string &s = in.bytes[k];
    body(k, s);
    bytes += static_cast<int64_t>(s.size());
    if (++k == in.bytes.size())
      k = 0;
  }
  state.SetBytesProcessed(bytes);
}

void BenchPasses(benchmark::State &state, const Case &c, size_t n, const Passes &p) {
  Inputs &in = InputsFor(c, n);
  uint8_t *out = ResultBuffer(in);
  Loop(state, in, [&](size_t, const std::string &s) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(s.data());
    const uint32_t len = static_cast<uint32_t>(s.size());
    const int64_t size = p.size(bytes, len, c.lineWrap);
    benchmark::DoNotOptimize(p.write(bytes, len, c.lineWrap, out, static_cast<uint32_t>(size)));
    benchmark::ClobberMemory();
  });
}

// A decoder's built string, which the module gives back after DefineEncoding
// has copied it, stays with the host, unheld, until the host lets it go; the
// reference host keeps it for its balance checks. It is the string made just
// before the result (handles are given out in steps of 0x10), and is let go
// here so that long runs do not fill the memory.
void ReleaseGivenBack(refhost::ReferenceHost &host, Word result) {
  const Word built = result - 0x10;
  const refhost::ReferenceHost::String *s = host.Find(built);
  if (s != nullptr && s->built && s->label == "result" && s->holds == 0 && s->locks == 0)
    host.Release(built);
}

void BenchModule(benchmark::State &state, const Case &c, size_t n) {
  Inputs &in = InputsFor(c, n);
  refhost::ReferenceHost &host = *Host().host;
  const refhost::RegisteredMethod *m = host.FindMethod(c.method);
  if (m == nullptr) {
    state.SkipWithError("method not registered");
    return;
  }
  std::vector<Word> &strings = StringsFor(in);
  std::vector<std::vector<Word>> args;
  for (const Word s : strings) {
    std::vector<Word> a{s};
    if (m->parameters.size() > 1)
      a.push_back(m->parameters[1].type == "Integer" ? static_cast<Word>(c.lineWrap) : 0);
    args.push_back(std::move(a));
  }
  Loop(state, in, [&](size_t k, const std::string &) {
    const Word result = host.CallFunction(*m, args[k]);
    benchmark::DoNotOptimize(result);
    host.Release(result);
    if (c.decoder)
      ReleaseGivenBack(host, result);
  });
}

// The host calls that the frame makes for one call of the case's method,
// without the codec: an encoder's result is tagged; a decoder's result goes
// through DefineEncoding, DecodeBase64's after its zero byte by LenB.
void BenchHostCalls(benchmark::State &state, const Case &c, size_t n) {
  Inputs &in = InputsFor(c, n);
  refhost::ReferenceHost &host = *Host().host;
  std::vector<Word> &strings = StringsFor(in);
  using refhost::EntryId;
  Loop(state, in, [&](size_t k, const std::string &s) {
    const Word data[2] = {strings[k], 0};
    host.Entry(EntryId::VELKLockString, data);
    host.Entry(EntryId::StringGetCString, data);
    host.Entry(EntryId::LenB, data);
    const size_t size = c.decoder ? 3 * s.size() / 4 : 4 * s.size() / 3 + 4;
    const Word build[2] = {0, static_cast<Word>(size)};
    const Word result[2] = {host.Entry(EntryId::VELKBuildString, build), 0x0600};
    host.Entry(EntryId::StringGetCString, data);
    benchmark::DoNotOptimize(host.Entry(EntryId::StringGetCString, result));
    if (!c.decoder) {
      host.Entry(EntryId::VELKUnlockString, data);
      host.Entry(EntryId::VELKSetStringEncoding, result);
      host.Release(result[0]);
      return;
    }
    if (std::strcmp(c.method, "DecodeBase64") == 0) {
      // Its zero byte goes at the result's LenB, asked for twice.
      host.Entry(EntryId::StringGetCString, result);
      host.Entry(EntryId::LenB, result);
      host.Entry(EntryId::LenB, result);
    }
    host.Entry(EntryId::VELKUnlockString, data);
    const Word define[2] = {result[0], 0};
    const Word defined = host.Entry(EntryId::DefineEncoding, define);
    host.Entry(EntryId::VELKUnlockString, result);
    host.Release(defined);
    host.Release(result[0]); // given back: see ReleaseGivenBack
  });
}

void BenchMemcpy(benchmark::State &state, size_t n) {
  struct Free {
    void operator()(void *p) const { std::free(p); }
  };
  const size_t span = (n + 4095) / 4096 * 4096;
  std::unique_ptr<void, Free> a(std::aligned_alloc(4096, span)), b(std::aligned_alloc(4096, span));
  std::memset(a.get(), 1, span);
  std::memset(b.get(), 2, span);
  for (auto _ : state) {
    std::memcpy(b.get(), a.get(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// The peers, one function per library step, each over a whole input; false
// when the library refuses the input.
typedef bool (*PeerFn)(const std::string &in, uint8_t *out);

bool OpenSSLEncode(const std::string &in, uint8_t *out) {
  EVP_EncodeBlock(out, reinterpret_cast<const unsigned char *>(in.data()),
                  static_cast<int>(in.size()));
  return true;
}
bool OpenSSLDecode(const std::string &in, uint8_t *out) {
  EVP_DecodeBlock(out, reinterpret_cast<const unsigned char *>(in.data()),
                  static_cast<int>(in.size()));
  return true;
}
template <bool kBreakLines> bool GLibEncode(const std::string &in, uint8_t *out) {
  gint state = 0, save = 0;
  char *o = reinterpret_cast<char *>(out);
  const gsize len = g_base64_encode_step(reinterpret_cast<const guchar *>(in.data()), in.size(),
                                         kBreakLines, o, &state, &save);
  g_base64_encode_close(kBreakLines, o + len, &state, &save);
  return true;
}
bool GLibDecode(const std::string &in, uint8_t *out) {
  gint state = 0;
  guint save = 0;
  g_base64_decode_step(in.data(), in.size(), out, &state, &save);
  return true;
}
bool GMimeBase64Encode(const std::string &in, uint8_t *out) {
  int state = 0;
  guint32 save = 0;
  g_mime_encoding_base64_encode_close(reinterpret_cast<const unsigned char *>(in.data()), in.size(),
                                      out, &state, &save);
  return true;
}
bool GMimeBase64Decode(const std::string &in, uint8_t *out) {
  int state = 0;
  guint32 save = 0;
  g_mime_encoding_base64_decode_step(reinterpret_cast<const unsigned char *>(in.data()), in.size(),
                                     out, &state, &save);
  return true;
}
bool GMimeQuotedEncode(const std::string &in, uint8_t *out) {
  int state = 0;
  guint32 save = 0;
  g_mime_encoding_quoted_encode_close(reinterpret_cast<const unsigned char *>(in.data()), in.size(),
                                      out, &state, &save);
  return true;
}
bool GMimeQuotedDecode(const std::string &in, uint8_t *out) {
  int state = 0;
  guint32 save = 0;
  g_mime_encoding_quoted_decode_step(reinterpret_cast<const unsigned char *>(in.data()), in.size(),
                                     out, &state, &save);
  return true;
}
CURL *Curl() {
  static CURL *curl = curl_easy_init();
  return curl;
}
// libcurl refuses inputs whose result would pass its length limit (a few
// MB): null.
bool CurlEscape(const std::string &in, uint8_t *) {
  char *s = curl_easy_escape(Curl(), in.data(), static_cast<int>(in.size()));
  benchmark::DoNotOptimize(s);
  curl_free(s);
  return s != nullptr;
}
bool CurlUnescape(const std::string &in, uint8_t *) {
  int length = 0;
  char *s = curl_easy_unescape(Curl(), in.data(), static_cast<int>(in.size()), &length);
  benchmark::DoNotOptimize(s);
  curl_free(s);
  return s != nullptr;
}

struct Peer {
  const char *name;
  const char *method;
  const char *input; // nullptr: every input of the method
  PeerFn fn;
};

// EVP_EncodeBlock writes no line breaks and EVP_DecodeBlock takes none;
// GLib and GMime break lines at 76 characters with LF alone.
const Peer kPeers[] = {
    {"openssl", "EncodeBase64", "random-nolines", OpenSSLEncode},
    {"glib", "EncodeBase64", "random-nolines", GLibEncode<false>},
    {"glib", "EncodeBase64", "random-lines76", GLibEncode<true>},
    {"gmime", "EncodeBase64", "random-lines76", GMimeBase64Encode},
    {"openssl", "DecodeBase64", "random-nolines", OpenSSLDecode},
    {"glib", "DecodeBase64", nullptr, GLibDecode},
    {"gmime", "DecodeBase64", nullptr, GMimeBase64Decode},
    {"gmime", "EncodeQuotedPrintable", nullptr, GMimeQuotedEncode},
    {"gmime", "DecodeQuotedPrintable", nullptr, GMimeQuotedDecode},
    {"curl", "EncodeURLComponent", nullptr, CurlEscape},
    {"curl", "DecodeURLComponent", nullptr, CurlUnescape},
};

void BenchPeer(benchmark::State &state, const Case &c, size_t n, PeerFn fn) {
  Inputs &in = InputsFor(c, n);
  uint8_t *out = ResultBuffer(in);
  if (!fn(in.bytes[0], out)) {
    state.SkipWithError("the library refuses an input this long");
    return;
  }
  Loop(state, in, [&](size_t, const std::string &s) {
    fn(s, out);
    benchmark::ClobberMemory();
  });
}

void RegisterAll() {
  for (const size_t n : kSizes) {
    const std::string size = SizeName(n);
    benchmark::RegisterBenchmark(("memcpy/" + size).c_str(),
                                 [n](benchmark::State &s) { BenchMemcpy(s, n); });
    for (const Case &c : kCases) {
      const std::string name = std::string(c.method) + "/" + c.input + "/";
      const Case *pc = &c;
      benchmark::RegisterBenchmark((name + "module/" + size).c_str(),
                                   [pc, n](benchmark::State &s) { BenchModule(s, *pc, n); });
      // Every implementation that this processor runs: the chosen one as
      // "fast", the plain passes as "plain", any other by its own name.
      for (const codecs::Implementation *impl : codecs::kImplementations) {
        if (!codecs::Runnable(*impl))
          continue;
        const bool chosen = impl == &codecs::ChosenImplementation();
        const bool plain = impl == &codecs::kPlainImplementation;
        const std::string variant = plain ? "plain" : chosen ? "fast" : impl->name;
        const Passes *passes = &impl->passes[c.passes];
        benchmark::RegisterBenchmark(
            (name + variant + "/" + size).c_str(),
            [pc, n, passes](benchmark::State &s) { BenchPasses(s, *pc, n, *passes); });
      }
      benchmark::RegisterBenchmark((name + "host/" + size).c_str(),
                                   [pc, n](benchmark::State &s) { BenchHostCalls(s, *pc, n); });
      for (const Peer &p : kPeers) {
        if (std::strcmp(p.method, c.method) != 0 ||
            (p.input != nullptr && std::strcmp(p.input, c.input) != 0))
          continue;
        const PeerFn fn = p.fn;
        benchmark::RegisterBenchmark(
            (name + p.name + "/" + size).c_str(),
            [pc, n, fn](benchmark::State &s) { BenchPeer(s, *pc, n, fn); });
      }
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  g_mime_init();
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
