// codec_bench.cpp: the six methods against memcpy and the libraries that
// users would otherwise reach for, on the same inputs in the same run.
//
// Every case (a method and an input) is measured at 64 B, 4 KiB, 1 MiB,
// 16 MiB and 64 MiB of data, in these forms:
//   - module: the method through the real frame and the reference host in
//     its lean mode (no logs, no poison, strings reused, DefineEncoding
//     moving the bytes), the module's function called as the host calls it;
//   - fast, plain and the other implementations by name (ssse3, ...): the
//     chosen implementation's passes, the plain passes, and those of every
//     other implementation that the processor runs, alone: the size pass and
//     then the write pass into a buffer of that size;
//   - host: the host alone, its entries called directly for one method call
//     without the codec, in the frame's order, so that the frame's own share
//     can be told from the host's;
//   - the peers from Debian's packages: OpenSSL, GLib, GMime and libcurl;
//   - memcpy of the input size, between page-aligned buffers.
// Each method is also called on an empty string (input "empty", size 0 B),
// through the module and through the floor: a minimal frame written here that
// makes exactly the host calls that the module makes for that call, through
// the same entry addresses, and no codec work. The bench checks at start-up
// that the two call sequences are the same, call for call.
// Throughput is counted in input bytes (for a decoder, the encoded text). Up
// to 1 MiB every form, the peers' and memcpy included, takes the next of
// several different inputs each iteration (InputCount), so that no branch
// predictor learns them by heart: on 64 inputs of 64 B the branchy passes
// and peers ran up to three times faster than on 4,096.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <glib.h>
#include <gmime/gmime.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/inputs.h"
#include "codecs/implementations.h"
#include "host/host_api.h"
#include "plugin/frame.h"
#include "tests/support/run_passes.h"
#include "tools/images/module_loader.h"
#include "tools/reference_host/reference_host.h"

namespace {

using namespace velkbench;
using refhost::Word;

constexpr size_t kSizes[] = {64, 4096, size_t{1} << 20, size_t{16} << 20, size_t{64} << 20};
// Up to 1 MiB every form takes the next of several different inputs each
// call: at 64 B and 4 KiB at least kSmallInputs of them and at least
// kSmallInputBytes in all, so that they still fit the core's second-level
// cache; at 1 MiB kMiBInputs, since one repeated input of 1 MiB is learned
// too (the QP decoder's size pass ran twice as fast on one as on four).
// Larger inputs are not learned.
constexpr size_t kSmallInputs = 64;
constexpr size_t kSmallInputBytes = 256 << 10;
constexpr size_t kMiBInputs = 4;

size_t InputCount(size_t n) {
  if (n <= 4096)
    return std::max(kSmallInputs, kSmallInputBytes / n);
  return n <= (size_t{1} << 20) ? kMiBInputs : 1;
}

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

constexpr Case kCases[] = {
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
    {"EncodeQuotedPrintable", "english-8bit", DataKind::kEnglish8Bit, 0,
     codecs::kEncodeQuotedPrintable, codecs::kEncodeQuotedPrintable, false},
    {"EncodeQuotedPrintable", "random", DataKind::kRandom, 0, codecs::kEncodeQuotedPrintable,
     codecs::kEncodeQuotedPrintable, false},
    {"DecodeQuotedPrintable", "english", DataKind::kEnglish, 0, codecs::kDecodeQuotedPrintable,
     codecs::kEncodeQuotedPrintable, true},
    {"DecodeQuotedPrintable", "english-8bit", DataKind::kEnglish8Bit, 0,
     codecs::kDecodeQuotedPrintable, codecs::kEncodeQuotedPrintable, true},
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

// Every method of the list has a case.
constexpr bool EveryMethodHasACase() {
  for (uint32_t m = 0; m < codecs::kMethodCount; ++m) {
    bool found = false;
    for (const Case &c : kCases)
      found = found || c.passes == m;
    if (!found)
      return false;
  }
  return true;
}
static_assert(EveryMethodHasACase(), "a benchmark case for every method");

// The frame's ways with the host of each method, from the list.
struct MethodWays {
  plugin::SizePass sizePass;
  plugin::AddressOrder addressOrder;
  plugin::ZeroByte zeroByte;
};
#define VELK_BENCH_WAYS_OF(declaration, argument, sizePass, addressOrder, zeroByte)                \
  { plugin::sizePass, plugin::addressOrder, plugin::zeroByte }
#define VELK_BENCH_WAYS(Codec, ns, encoder, decoder)                                               \
  VELK_BENCH_WAYS_OF encoder, VELK_BENCH_WAYS_OF decoder,
constexpr MethodWays kWays[] = {VELK_CODECS(VELK_BENCH_WAYS)};
#undef VELK_BENCH_WAYS
#undef VELK_BENCH_WAYS_OF
static_assert(sizeof kWays / sizeof kWays[0] == codecs::kMethodCount, "the ways of every method");

// The module, loaded once, and its host, in lean mode.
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
    h.host->lean = true;
    h.host->Load();
    return h;
  }();
  return m;
}

// The inputs of one case at one size, made on first use and kept.
struct Inputs {
  std::vector<std::string> bytes; // InputCount(n) of them
  std::vector<Word> strings;      // the same as host strings, made on first use
  size_t largest = 0;
};

Inputs &InputsFor(const Case &c, size_t n) {
  static std::map<std::pair<const Case *, size_t>, Inputs> cache;
  Inputs &in = cache[{&c, n}];
  if (in.bytes.empty()) {
    const size_t count = InputCount(n);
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

// A method function as the host calls it: straight through its pointer.
struct MethodCall {
  Word function = 0;
  refhost::MethodShape shape = refhost::MethodShape::kDataOnly;

  explicit MethodCall(const refhost::RegisteredMethod &m) : function(m.function) {
    if (m.parameters.size() > 1)
      shape = m.parameters[1].type == "Integer" ? refhost::MethodShape::kWithInteger
                                                : refhost::MethodShape::kWithObject;
  }
  Word operator()(Word data, Word extra) const {
    const auto s = reinterpret_cast<VELKString>(data);
    switch (shape) {
    case refhost::MethodShape::kWithInteger:
      return reinterpret_cast<Word>(
          reinterpret_cast<MethodWithIntegerFn>(function)(s, static_cast<int64_t>(extra)));
    case refhost::MethodShape::kWithObject:
      return reinterpret_cast<Word>(
          reinterpret_cast<MethodWithEncodingFn>(function)(s, reinterpret_cast<VELKObject>(extra)));
    case refhost::MethodShape::kDataOnly:
      break;
    }
    return reinterpret_cast<Word>(reinterpret_cast<MethodPlainFn>(function)(s));
  }
};

void BenchModule(benchmark::State &state, const Case &c, size_t n) {
  Inputs &in = InputsFor(c, n);
  refhost::ReferenceHost &host = *Host().host;
  const refhost::RegisteredMethod *m = host.FindMethod(c.method);
  if (m == nullptr) {
    state.SkipWithError("method not registered");
    return;
  }
  std::vector<Word> &strings = StringsFor(in);
  const MethodCall call(*m);
  const Word extra =
      call.shape == refhost::MethodShape::kWithInteger ? static_cast<Word>(c.lineWrap) : 0;
  Loop(state, in, [&](size_t k, const std::string &) {
    const Word result = call(strings[k], extra);
    benchmark::DoNotOptimize(result);
    host.Release(result);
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
  const MethodWays &ways = kWays[c.passes];
  Loop(state, in, [&](size_t k, const std::string &s) {
    const Word data[2] = {strings[k], 0};
    host.Entry(EntryId::VELKLockString, data);
    if (ways.sizePass == plugin::kSizeReadsInput)
      host.Entry(EntryId::StringGetCString, data);
    host.Entry(EntryId::LenB, data);
    const size_t size = c.decoder ? 3 * s.size() / 4 : 4 * s.size() / 3 + 4;
    const Word build[2] = {0, static_cast<Word>(size)};
    const Word result[2] = {host.Entry(EntryId::VELKBuildString, build), 0x0600};
    if (ways.addressOrder == plugin::kInputAddressFirst) {
      host.Entry(EntryId::StringGetCString, data);
      benchmark::DoNotOptimize(host.Entry(EntryId::StringGetCString, result));
    } else {
      benchmark::DoNotOptimize(host.Entry(EntryId::StringGetCString, result));
      host.Entry(EntryId::StringGetCString, data);
    }
    if (!c.decoder) {
      host.Entry(EntryId::VELKUnlockString, data);
      host.Entry(EntryId::VELKSetStringEncoding, result);
      host.Release(result[0]);
      return;
    }
    if (ways.zeroByte == plugin::kZeroAtByteLength) {
      // Its zero byte goes at the result's LenB, asked for twice.
      host.Entry(EntryId::StringGetCString, result);
      host.Entry(EntryId::LenB, result);
      host.Entry(EntryId::LenB, result);
    }
    host.Entry(EntryId::VELKUnlockString, data);
    const Word define[2] = {result[0], 0};
    const Word defined = host.Entry(EntryId::DefineEncoding, define);
    host.Entry(EntryId::VELKUnlockString, result); // the lean host lets it go
    host.Release(defined);
  });
}

// The host entries as the floor calls them: the addresses that the module is
// given, asked for once.
struct FloorEntries {
  VELKLockStringFn lock = nullptr;
  VELKUnlockStringFn unlock = nullptr;
  StringGetCStringFn cString = nullptr;
  VELKBuildStringFn build = nullptr;
  VELKSetStringEncodingFn setEncoding = nullptr;
  LenBFn lenB = nullptr;
  DefineEncodingFn defineEncoding = nullptr;
};
FloorEntries gFloorEntries;

void AskFloorEntries(refhost::ReferenceHost &host) {
  using refhost::EntryId;
  auto entry = [&](EntryId id) { return host.Resolve(refhost::EntryText(id)); };
  FloorEntries &e = gFloorEntries;
  e.lock = reinterpret_cast<VELKLockStringFn>(entry(EntryId::VELKLockString));
  e.unlock = reinterpret_cast<VELKUnlockStringFn>(entry(EntryId::VELKUnlockString));
  e.cString = reinterpret_cast<StringGetCStringFn>(entry(EntryId::StringGetCString));
  e.build = reinterpret_cast<VELKBuildStringFn>(entry(EntryId::VELKBuildString));
  e.setEncoding = reinterpret_cast<VELKSetStringEncodingFn>(entry(EntryId::VELKSetStringEncoding));
  const auto load = reinterpret_cast<VELKLoadGlobalMethodFn>(entry(EntryId::VELKLoadGlobalMethod));
  e.lenB = reinterpret_cast<LenBFn>(load(nullptr, refhost::EntryText(EntryId::LenB)));
  e.defineEncoding = reinterpret_cast<DefineEncodingFn>(
      load(nullptr, refhost::EntryText(EntryId::DefineEncoding)));
}

// The floor for an empty input: the host calls of one method call, written
// straight, with no codec work. kReadsFirst: the input's address is asked
// before its length; kInputFirst: at the write, the input's address before
// the result's; kZeroByLenB: the zero byte goes at the result's LenB (else
// at its size, through the result's address); kDecoder: the result goes
// through DefineEncoding and the hold on the built string is given back.
template <bool kReadsFirst, bool kInputFirst, bool kZeroByLenB, bool kDecoder>
VELKString FloorCall(VELKString data, VELKObject encoding) {
  const FloorEntries &e = gFloorEntries;
  e.lock(data);
  if (kReadsFirst)
    benchmark::DoNotOptimize(e.cString(data));
  const int64_t n = e.lenB(data);
  const VELKString result = e.build(nullptr, static_cast<int32_t>(n));
  char *out;
  if (kInputFirst) {
    benchmark::DoNotOptimize(e.cString(data));
    out = e.cString(result);
  } else {
    out = e.cString(result);
    benchmark::DoNotOptimize(e.cString(data));
  }
  if (kZeroByLenB) {
    char *bytes = e.cString(result);
    if (e.lenB(result) != 0)
      bytes[e.lenB(result)] = 0;
  } else {
    out[0] = 0;
  }
  e.unlock(data);
  if (!kDecoder) {
    e.setEncoding(result, kEncodingASCII);
    return result;
  }
  const VELKString defined = e.defineEncoding(result, encoding);
  e.unlock(result);
  return defined;
}

typedef VELKString (*FloorFn)(VELKString data, VELKObject encoding);

template <size_t... k> constexpr std::array<FloorFn, 16> MakeFloors(std::index_sequence<k...>) {
  return {&FloorCall<(k & 1) != 0, (k & 2) != 0, (k & 4) != 0, (k & 8) != 0>...};
}
constexpr std::array<FloorFn, 16> kFloors = MakeFloors(std::make_index_sequence<16>());

// The floor of a method, read off the module's own calls for an empty input.
FloorFn FloorOf(const std::vector<std::string> &calls) {
  auto at = [&](size_t k) { return k < calls.size() ? calls[k] : std::string(); };
  size_t build = 0;
  while (build < calls.size() && calls[build].rfind("VELKBuildString(", 0) != 0)
    ++build;
  bool decoder = false;
  for (const std::string &call : calls)
    decoder = decoder || call.rfind("DefineEncoding(", 0) == 0;
  const bool readsFirst = at(1) == "StringGetCString(data)";
  const bool inputFirst = at(build + 1) == "StringGetCString(data)";
  const bool zeroByLenB = at(build + 3) == "StringGetCString(result)";
  return kFloors[(readsFirst ? 1 : 0) | (inputFirst ? 2 : 0) | (zeroByLenB ? 4 : 0) |
                 (decoder ? 8 : 0)];
}

// The floors of the registered methods, in their order, each checked to make
// exactly the module's calls; exits when one does not.
const std::vector<FloorFn> &Floors() {
  static const std::vector<FloorFn> floors = [] {
    refhost::ReferenceHost &host = *Host().host;
    host.lean = false;
    host.logging = true;
    AskFloorEntries(host);
    const Word empty = host.NewString("");
    std::vector<FloorFn> all;
    for (const refhost::RegisteredMethod &m : host.Methods()) {
      host.ClearLogs();
      host.Release(MethodCall(m)(empty, 0));
      const std::vector<std::string> module = host.calls;
      const FloorFn floor = FloorOf(module);
      host.ClearLogs();
      host.Release(reinterpret_cast<Word>(floor(reinterpret_cast<VELKString>(empty), nullptr)));
      if (host.calls != module) {
        std::fprintf(stderr, "the floor of %s makes other host calls than the module:\n",
                     m.name.c_str());
        for (size_t k = 0; k < std::max(module.size(), host.calls.size()); ++k)
          std::fprintf(stderr, "  %-40s %s\n", k < module.size() ? module[k].c_str() : "",
                       k < host.calls.size() ? host.calls[k].c_str() : "");
        std::exit(1);
      }
      all.push_back(floor);
    }
    host.Release(empty);
    host.ClearLogs();
    host.logging = false;
    host.lean = true;
    return all;
  }();
  return floors;
}

// One method on an empty string: through the module, or through its floor.
void BenchEmpty(benchmark::State &state, size_t method, bool floor) {
  refhost::ReferenceHost &host = *Host().host;
  static const Word empty = host.NewString("");
  const MethodCall call(host.Methods()[method]);
  const FloorFn floorCall = Floors()[method];
  for (auto _ : state) {
    const Word result =
        floor ? reinterpret_cast<Word>(floorCall(reinterpret_cast<VELKString>(empty), nullptr))
              : call(empty, 0);
    benchmark::DoNotOptimize(result);
    host.Release(result);
  }
  state.SetBytesProcessed(0);
}

// memcpy of n bytes over as many slots as the cases have inputs at that
// size, one after the other in page-aligned buffers, so that it reads and
// writes as much memory as they do.
void BenchMemcpy(benchmark::State &state, size_t n) {
  struct Free {
    void operator()(void *p) const { std::free(p); }
  };
  const size_t slots = InputCount(n);
  const size_t span = (slots * n + 4095) / 4096 * 4096;
  std::unique_ptr<uint8_t, Free> a(static_cast<uint8_t *>(std::aligned_alloc(4096, span)));
  std::unique_ptr<uint8_t, Free> b(static_cast<uint8_t *>(std::aligned_alloc(4096, span)));
  std::memset(a.get(), 1, span);
  std::memset(b.get(), 2, span);
  size_t k = 0;
  for (auto _ : state) {
    std::memcpy(b.get() + k * n, a.get() + k * n, n);
    benchmark::ClobberMemory();
    if (++k == slots)
      k = 0;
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
  Floors();
  const std::vector<refhost::RegisteredMethod> &methods = Host().host->Methods();
  for (size_t m = 0; m < methods.size(); ++m)
    for (const bool floor : {false, true})
      benchmark::RegisterBenchmark(
          (methods[m].name + (floor ? "/empty/floor/0B" : "/empty/module/0B")).c_str(),
          [m, floor](benchmark::State &s) { BenchEmpty(s, m, floor); });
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
