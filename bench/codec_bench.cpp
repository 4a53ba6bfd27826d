// codec_bench.cpp: the six methods against memcpy and the libraries that
// users would otherwise reach for, on the same inputs in the same run.
//
// Every case (a method and an input) is measured at 64 B, 4 KiB, 1 MiB,
// 16 MiB and 64 MiB of data, in these forms:
//   - module: the method through the real frame and the bench's lean host
//     (bench/lean_host.h: handles that are pointers, entries that are plain
//     functions, strings reused), the module's function called as the host
//     calls it;
//   - fast, plain and the other implementations by name (ssse3, ...): the
//     chosen implementation's passes, the plain passes, and those of every
//     other implementation that the processor runs, alone: the size pass and
//     then the write pass into a buffer of that size;
//   - "<implementation>:<the one before it>": the two implementations' passes
//     timed in turn, batch against batch (BenchPair);
//   - host: the lean host alone: the floor (below) on the same input, the
//     host calls of one method call in the frame's order without the codec,
//     so that the frame's own share can be told from the host's;
//   - the peers from Debian's packages: OpenSSL, GLib, GMime and libcurl;
//   - memcpy of the input size, between page-aligned buffers.
// Each method is also called on an empty string (input "empty", size 0 B):
// through the module ("module"); through the floor, a minimal frame written
// here that makes exactly the host calls that the module makes for that
// call, through the lean host's entries, and no codec work ("floor"); and
// through the floor with entries that do nothing but answer ("bare"), the
// cost of the calls themselves, against which the lean host's own cost shows.
// At start-up the bench checks, in a second instance of the module loaded
// into the reference host (which logs every call), that the floor and the
// module make the same calls, call for call, and that every case through the
// lean host gives the plain passes' bytes.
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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench/inputs.h"
#include "bench/lean_host.h"
#include "codecs/implementations.h"
#include "host/host_api.h"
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

// How a decoder's text is laid out: as the encoder writes it, or with its
// line breaks as other writers leave them.
enum class Layout {
  kEncoder,      // the encoder's own text
  kLFLines,      // its lines ended by LF alone
  kCRLFAtTheEnd, // its CR LF lines, and a CR LF after the (short) last one, as mail bodies end
};

// One method and the data its inputs are made from.
struct Case {
  const char *method;
  const char *input; // its name in benchmark names
  DataKind kind;
  int32_t lineWrap;       // of EncodeBase64, and of the encoding a decoder reads
  codecs::Method passes;  // the method's passes in each implementation
  codecs::Method encoder; // for decoders: the method that makes their input
  bool decoder;
  Layout layout = Layout::kEncoder;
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
    {"DecodeBase64", "random-lflines76", DataKind::kRandom, 76, codecs::kDecodeBase64,
     codecs::kEncodeBase64, true, Layout::kLFLines},
    {"DecodeBase64", "random-lines76-crlf-end", DataKind::kRandom, 76, codecs::kDecodeBase64,
     codecs::kEncodeBase64, true, Layout::kCRLFAtTheEnd},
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

// The module, loaded once into the lean host.
const std::vector<refhost::RegisteredMethod> &Methods() {
  static const bool loaded = [] {
    std::string error;
    if (!lean::LoadModule(VELK_BENCH_MODULE, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    return true;
  }();
  (void)loaded;
  return lean::Methods();
}

// The index of a method in the module's order, or -1.
int MethodIndex(const char *name) {
  const std::vector<refhost::RegisteredMethod> &methods = Methods();
  for (size_t m = 0; m < methods.size(); ++m)
    if (methods[m].name == name)
      return static_cast<int>(m);
  return -1;
}

// The encoder's text laid out as layout says.
std::string LaidOut(std::string text, Layout layout) {
  switch (layout) {
  case Layout::kLFLines:
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    break;
  case Layout::kCRLFAtTheEnd:
    text += "\r\n";
    break;
  case Layout::kEncoder:
    break;
  }
  return text;
}

// The inputs of one case at one size, made on first use and kept.
struct Inputs {
  std::vector<std::string> bytes;  // InputCount(n) of them
  std::vector<VELKString> strings; // the same as lean host strings, made on first use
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
        data = LaidOut(
            velkpasses::RunPasses(codecs::kPlainImplementation.passes[c.encoder], data, c.lineWrap)
                .bytes,
            c.layout);
      in.largest = std::max(in.largest, data.size());
      in.bytes.push_back(std::move(data));
    }
  }
  return in;
}

std::vector<VELKString> &StringsFor(Inputs &in) {
  if (in.strings.empty())
    for (const std::string &s : in.bytes)
      in.strings.push_back(lean::NewString(s));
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

// One run of a case's passes on s: the size pass, then the write pass into
// out at that size.
void RunPassesOn(const Passes &p, const Case &c, const std::string &s, uint8_t *out) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(s.data());
  const uint32_t len = static_cast<uint32_t>(s.size());
  const int64_t size = p.size(bytes, len, c.lineWrap);
  benchmark::DoNotOptimize(p.write(bytes, len, c.lineWrap, out, static_cast<uint32_t>(size)));
  benchmark::ClobberMemory();
}

void BenchPasses(benchmark::State &state, const Case &c, size_t n, const Passes &p) {
  Inputs &in = InputsFor(c, n);
  uint8_t *out = ResultBuffer(in);
  Loop(state, in, [&](size_t, const std::string &s) { RunPassesOn(p, c, s, out); });
}

// Paired timings of two implementations' passes on the same inputs
// (RunPassesOn): each iteration times a batch of calls of one and then of
// the other (the order turned every iteration, so that neither always runs
// after the other), a batch being one call on each input (InputCount). A
// change of clock speed, or of the load that other work puts on memory,
// falls on both alike, which the separate rows above cannot promise for the
// inputs that do not fit the cache. The counter "ratio" is the median over
// the iterations of the other's time over the first's (above 1: the first
// is faster). scripts/bench.sh runs these rows in a build by clang too, the
// compiler of the x64 DLL.
void BenchPair(benchmark::State &state, const Case &c, size_t n, const Passes &first,
               const Passes &other) {
  Inputs &in = InputsFor(c, n);
  uint8_t *out = ResultBuffer(in);
  auto run = [&](const Passes &p) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string &s : in.bytes)
      RunPassesOn(p, c, s, out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  run(first); // the result buffer's pages and the caches, before any timing
  run(other);
  std::vector<double> ratios;
  bool firstFirst = true;
  for (auto _ : state) {
    double a, b;
    if (firstFirst) {
      a = run(first);
      b = run(other);
    } else {
      b = run(other);
      a = run(first);
    }
    firstFirst = !firstFirst;
    ratios.push_back(b / a);
    state.SetIterationTime(a + b);
  }
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<ptrdiff_t>(ratios.size() / 2),
                   ratios.end());
  state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  // Both the same functions (an implementation that takes another's passes):
  // the ratio is then the spread of the measurement itself.
  state.counters["same_code"] = first.size == other.size && first.write == other.write ? 1 : 0;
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
  VELKString operator()(VELKString s, Word extra) const {
    switch (shape) {
    case refhost::MethodShape::kWithInteger:
      return reinterpret_cast<MethodWithIntegerFn>(function)(s, static_cast<int64_t>(extra));
    case refhost::MethodShape::kWithObject:
      return reinterpret_cast<MethodWithEncodingFn>(function)(s,
                                                              reinterpret_cast<VELKObject>(extra));
    case refhost::MethodShape::kDataOnly:
      break;
    }
    return reinterpret_cast<MethodPlainFn>(function)(s);
  }
};

// The argument after data that a case's method takes: the line width, or
// nil for a TextEncoding.
Word ExtraArgument(const MethodCall &call, const Case &c) {
  return call.shape == refhost::MethodShape::kWithInteger ? static_cast<Word>(c.lineWrap) : 0;
}

void BenchModule(benchmark::State &state, const Case &c, size_t n) {
  Inputs &in = InputsFor(c, n);
  const int m = MethodIndex(c.method);
  if (m < 0) {
    state.SkipWithError("method not registered");
    return;
  }
  std::vector<VELKString> &strings = StringsFor(in);
  const MethodCall call(Methods()[m]);
  const Word extra = ExtraArgument(call, c);
  Loop(state, in, [&](size_t k, const std::string &) {
    const VELKString result = call(strings[k], extra);
    benchmark::DoNotOptimize(result);
    lean::Release(result);
  });
}

// One pointer per row of the host's list, of that row's type.
struct HostEntries {
#define VELK_BENCH_ENTRY_FIELD(Name, lookup, text, Ret, Params, Args) Name##Fn Name = nullptr;
  VELK_HOST_ENTRIES(VELK_BENCH_ENTRY_FIELD)
#undef VELK_BENCH_ENTRY_FIELD
};

// A host's entries as the module finds them: each by name through the
// resolver, host-language methods through VELKLoadGlobalMethod.
HostEntries AskEntries(const std::function<void *(const char *)> &resolve) {
  HostEntries e;
#define VELK_BENCH_ASK_ENTRY(Name, lookup, text, Ret, Params, Args)                                \
  if ((lookup) != kLookupMethod)                                                                   \
    e.Name = reinterpret_cast<Name##Fn>(resolve(text));
  VELK_HOST_ENTRIES(VELK_BENCH_ASK_ENTRY)
#undef VELK_BENCH_ASK_ENTRY
#define VELK_BENCH_ASK_METHOD(Name, lookup, text, Ret, Params, Args)                               \
  if ((lookup) == kLookupMethod && e.VELKLoadGlobalMethod != nullptr)                              \
    e.Name = reinterpret_cast<Name##Fn>(e.VELKLoadGlobalMethod(nullptr, text));
  VELK_HOST_ENTRIES(VELK_BENCH_ASK_METHOD)
#undef VELK_BENCH_ASK_METHOD
  return e;
}

// Entries that do nothing but answer (a string or address answer is one
// small static buffer, a number 0): what the calls into a host cost when
// the host itself costs nothing, the floor for the lean host's entries.
alignas(64) uint8_t gBareBuffer[64];

template <class Fn> struct Bare;
template <class R, class... A> struct Bare<R (*)(A...)> {
  static R Call(A...) {
    if constexpr (std::is_pointer_v<R>)
      return reinterpret_cast<R>(static_cast<void *>(gBareBuffer));
    else if constexpr (!std::is_void_v<R>)
      return R{};
  }
};

HostEntries BareEntries() {
  HostEntries e;
#define VELK_BENCH_BARE_ENTRY(Name, lookup, text, Ret, Params, Args) e.Name = &Bare<Name##Fn>::Call;
  VELK_HOST_ENTRIES(VELK_BENCH_BARE_ENTRY)
#undef VELK_BENCH_BARE_ENTRY
  return e;
}

// The floor: the host calls of one method call, written straight, with no
// codec work. kReadsFirst: the input's address is asked before its length;
// kInputFirst: at the write, the input's address before the result's;
// kZeroByLenB: the zero byte goes at the result's LenB (else at its size,
// through the result's address); kDecoder: the result goes through
// DefineEncoding and the hold on the built string is given back. The result
// is built at the input's length.
template <bool kReadsFirst, bool kInputFirst, bool kZeroByLenB, bool kDecoder>
VELKString FloorCall(const HostEntries &e, VELKString data, VELKObject encoding) {
  e.VELKLockString(data);
  if (kReadsFirst)
    benchmark::DoNotOptimize(e.StringGetCString(data));
  const int64_t n = e.LenB(data);
  const VELKString result = e.VELKBuildString(nullptr, static_cast<int32_t>(n));
  char *out;
  if (kInputFirst) {
    benchmark::DoNotOptimize(e.StringGetCString(data));
    out = e.StringGetCString(result);
  } else {
    out = e.StringGetCString(result);
    benchmark::DoNotOptimize(e.StringGetCString(data));
  }
  if (kZeroByLenB) {
    char *bytes = e.StringGetCString(result);
    if (e.LenB(result) != 0)
      bytes[e.LenB(result)] = 0;
  } else {
    out[n] = 0;
  }
  e.VELKUnlockString(data);
  if (!kDecoder) {
    e.VELKSetStringEncoding(result, kEncodingASCII);
    return result;
  }
  const VELKString defined = e.DefineEncoding(result, encoding);
  e.VELKUnlockString(result);
  return defined;
}

typedef VELKString (*FloorFn)(const HostEntries &e, VELKString data, VELKObject encoding);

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

// A method's floor and the number of host calls that it makes.
struct Floor {
  FloorFn call;
  size_t hostCalls;
};

// The floors of the registered methods, in their order. Each is read off,
// and checked against, the module's calls for an empty input in another
// instance of the module, loaded into the reference host, which logs every
// call; exits when a floor does not make exactly the module's calls.
const std::vector<Floor> &Floors() {
  static const std::vector<Floor> floors = [] {
    std::string error;
    const std::unique_ptr<refhost::ModuleImage> image =
        refhost::LoadFreshModule(VELK_BENCH_MODULE, &error);
    if (!image) {
      std::fprintf(stderr, "cannot load the module: %s\n", error.c_str());
      std::exit(1);
    }
    refhost::ReferenceHost host(*image);
    host.Load();
    const HostEntries entries =
        AskEntries([&](const char *name) { return reinterpret_cast<void *>(host.Resolve(name)); });
    const auto empty = reinterpret_cast<VELKString>(host.NewString(""));
    std::vector<Floor> all;
    for (const refhost::RegisteredMethod &m : host.Methods()) {
      host.ClearLogs();
      host.Release(reinterpret_cast<Word>(MethodCall(m)(empty, 0)));
      const std::vector<std::string> module = host.calls;
      const FloorFn floor = FloorOf(module);
      host.ClearLogs();
      host.Release(reinterpret_cast<Word>(floor(entries, empty, nullptr)));
      if (host.calls != module) {
        std::fprintf(stderr, "the floor of %s makes other host calls than the module:\n",
                     m.name.c_str());
        for (size_t k = 0; k < std::max(module.size(), host.calls.size()); ++k)
          std::fprintf(stderr, "  %-40s %s\n", k < module.size() ? module[k].c_str() : "",
                       k < host.calls.size() ? host.calls[k].c_str() : "");
        std::exit(1);
      }
      all.push_back({floor, module.size()});
    }
    if (all.size() != Methods().size()) {
      std::fprintf(stderr, "the two instances of the module registered different methods\n");
      std::exit(1);
    }
    return all;
  }();
  return floors;
}

// The lean host's entries, as the module found them, and the bare ones.
const HostEntries &LeanEntries() {
  static const HostEntries e = AskEntries(&lean::Resolve);
  return e;
}
const HostEntries &TheBareEntries() {
  static const HostEntries e = BareEntries();
  return e;
}

// The host calls that the frame makes for one call of the case's method on
// each input, through the lean host's entries, without the codec.
void BenchHostCalls(benchmark::State &state, const Case &c, size_t n) {
  Inputs &in = InputsFor(c, n);
  const int m = MethodIndex(c.method);
  if (m < 0) {
    state.SkipWithError("method not registered");
    return;
  }
  std::vector<VELKString> &strings = StringsFor(in);
  const FloorFn floor = Floors()[m].call;
  const HostEntries &e = LeanEntries();
  Loop(state, in, [&](size_t k, const std::string &) {
    const VELKString result = floor(e, strings[k], nullptr);
    benchmark::DoNotOptimize(result);
    lean::Release(result);
  });
}

// How an empty call is made: through the module and the lean host, through
// the floor and the lean host's entries, or through the floor and entries
// that do nothing.
enum class EmptyCall { kModule, kFloor, kBare };

// One method on an empty string, each call's result given back. The
// benchmark's counter host_calls is the number of host calls in one.
void BenchEmpty(benchmark::State &state, size_t method, EmptyCall how) {
  static const VELKString empty = lean::NewString("");
  const MethodCall call(Methods()[method]);
  const Floor &floor = Floors()[method];
  const HostEntries &e = how == EmptyCall::kBare ? TheBareEntries() : LeanEntries();
  for (auto _ : state) {
    const VELKString result =
        how == EmptyCall::kModule ? call(empty, 0) : floor.call(e, empty, nullptr);
    benchmark::DoNotOptimize(result);
    if (how != EmptyCall::kBare)
      lean::Release(result);
  }
  state.SetBytesProcessed(0);
  state.counters["host_calls"] = static_cast<double>(floor.hostCalls);
}

// Exits unless the module, through the lean host, gives the plain passes'
// bytes for every case at the small sizes, tags an encoder's result US-ASCII
// and hands a decoder's encoding to DefineEncoding, leaves no string locked
// or held once its result is given back, and allocates nothing when the
// call is made again.
void CheckLeanHost() {
  static uint8_t encodingObject;
  const auto encoding = reinterpret_cast<VELKObject>(&encodingObject);
  for (const Case &c : kCases) {
    const int m = MethodIndex(c.method);
    if (m < 0) {
      std::fprintf(stderr, "the module registers no %s\n", c.method);
      std::exit(1);
    }
    const MethodCall call(Methods()[m]);
    for (const size_t n : {size_t{64}, size_t{4096}}) {
      Inputs &in = InputsFor(c, n);
      const VELKString data = StringsFor(in)[0];
      const int64_t live = lean::LiveStrings();
      const Word extra = call.shape == refhost::MethodShape::kWithObject
                             ? reinterpret_cast<Word>(encoding)
                             : ExtraArgument(call, c);
      const VELKString result = call(data, extra);
      const std::string expected =
          velkpasses::RunPasses(codecs::kPlainImplementation.passes[c.passes], in.bytes[0],
                                c.lineWrap)
              .bytes;
      const char *wrong = nullptr;
      if (result == nullptr || lean::Bytes(result) != expected)
        wrong = "bytes other than the plain passes'";
      else if (!c.decoder && lean::Encoding(result) != kEncodingASCII)
        wrong = "no US-ASCII tag";
      else if (c.decoder &&
               lean::EncodingObject(result) !=
                   (call.shape == refhost::MethodShape::kWithObject ? encoding : nullptr))
        wrong = "another encoding";
      lean::Release(result);
      if (wrong == nullptr && lean::LiveStrings() != live)
        wrong = "strings still locked or held";
      if (wrong == nullptr && lean::Faults() != 0)
        wrong = "calls that break the host's contract";
      if (wrong == nullptr) {
        const int64_t allocations = lean::Allocations();
        lean::Release(call(data, extra));
        if (lean::Allocations() != allocations)
          wrong = "allocations when the call is made again";
      }
      if (wrong != nullptr) {
        std::fprintf(stderr, "through the lean host, %s of %s at %s gives %s\n", c.method, c.input,
                     SizeName(n).c_str(), wrong);
        std::exit(1);
      }
    }
  }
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

// A benchmark's name: its parts joined by "/".
std::string BenchName(std::initializer_list<std::string_view> parts) {
  std::string name;
  for (const std::string_view part : parts) {
    if (!name.empty())
      name += '/';
    name += part;
  }
  return name;
}

void RegisterAll() {
  Floors();
  CheckLeanHost();
  const std::vector<refhost::RegisteredMethod> &methods = Methods();
  const std::pair<EmptyCall, const char *> kEmptyCalls[] = {
      {EmptyCall::kModule, "module"}, {EmptyCall::kFloor, "floor"}, {EmptyCall::kBare, "bare"}};
  for (size_t m = 0; m < methods.size(); ++m)
    for (const auto &[how, variant] : kEmptyCalls)
      benchmark::RegisterBenchmark(BenchName({methods[m].name, "empty", variant, "0B"}).c_str(),
                                   [m, how = how](benchmark::State &s) { BenchEmpty(s, m, how); });
  for (const size_t n : kSizes) {
    const std::string size = SizeName(n);
    benchmark::RegisterBenchmark(BenchName({"memcpy", size}).c_str(),
                                 [n](benchmark::State &s) { BenchMemcpy(s, n); });
    for (const Case &c : kCases) {
      const Case *pc = &c;
      benchmark::RegisterBenchmark(BenchName({c.method, c.input, "module", size}).c_str(),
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
            BenchName({c.method, c.input, variant, size}).c_str(),
            [pc, n, passes](benchmark::State &s) { BenchPasses(s, *pc, n, *passes); });
      }
      // Each implementation that this processor runs against the one before
      // it in the list, the one that it takes the place of where both run:
      // named "<implementation>:<the one before>".
      const codecs::Implementation *before = nullptr;
      for (const codecs::Implementation *impl : codecs::kImplementations) {
        if (!codecs::Runnable(*impl))
          continue;
        if (before != nullptr && before != &codecs::kPlainImplementation) {
          const Passes *a = &impl->passes[c.passes];
          const Passes *b = &before->passes[c.passes];
          benchmark::RegisterBenchmark(
              BenchName({c.method, c.input, std::string(impl->name) + ":" + before->name, size})
                  .c_str(),
              [pc, n, a, b](benchmark::State &s) { BenchPair(s, *pc, n, *a, *b); })
              ->UseManualTime();
        }
        before = impl;
      }
      benchmark::RegisterBenchmark(BenchName({c.method, c.input, "host", size}).c_str(),
                                   [pc, n](benchmark::State &s) { BenchHostCalls(s, *pc, n); });
      for (const Peer &p : kPeers) {
        if (std::strcmp(p.method, c.method) != 0 ||
            (p.input != nullptr && std::strcmp(p.input, c.input) != 0))
          continue;
        const PeerFn fn = p.fn;
        benchmark::RegisterBenchmark(
            BenchName({c.method, c.input, p.name, size}).c_str(),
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
  benchmark::AddCustomContext("chosen_implementation", codecs::ChosenImplementation().name);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
