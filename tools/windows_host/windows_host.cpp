// windows_host.cpp: a Windows console program that loads the module's DLL
// with the system's own loader and checks it the way a host meets it.
//
//   velk_windows_host DLL GROUP        runs one group of checks
//   velk_windows_host DLL call METHOD [name=value ...]
//                                      runs one method on standard input and
//                                      writes the result's bytes to standard
//                                      output
//   velk_windows_host path             names the code path the DLL takes here
//
// Groups: image (the mapped headers: machine, one export at ordinal 1, no
// imports, TLS or entry point), registration (version 13 first, then six
// records with their exact words), cases (the shared case tables), edges
// (null and empty data, encodings passed through, lineWrap's high bits, a
// second call that asks the host nothing), random (seeded round trips), and
// relocated (the DLL's preferred base reserved first, so that the loader
// must apply its relocations, then all of the above but image). Every call
// runs twice, its input against the guard page behind it and then against
// the one before it. After every call the host checks that locks and holds
// balance and that nothing else is left alive.
//
// Each failure is a line "FAIL group: ..."; a group that passes ends with
// "PASS group". The exit code is 0 on success, 1 on a failed check, 2 on bad
// usage and 3 when the DLL faults or cannot be loaded.
//
// It is built, like the module, without a C runtime and without the
// platform's headers: kernel32 alone, through windows_api.h.
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "codecs/cpu.h"
#include "codecs/implementations.h"
#include "tests/support/base64_cases.h"
#include "tests/support/quoted_printable_cases.h"
#include "tests/support/url_component_cases.h"
#include "tools/windows_host/host.h"
#include "tools/windows_host/runtime.h"
#include "tools/windows_host/windows_api.h"

namespace winhost {
namespace {

#if defined(_M_ARM64) || defined(__aarch64__)
constexpr uint16_t kMachine = 0xAA64;
#else
constexpr uint16_t kMachine = 0x8664;
#endif

// The methods as a host expects them, in registration order.
enum class Shape { kWithInteger, kWithEncoding, kPlain };
struct MethodInfo {
  const char *name;
  const char *declaration;
  Shape shape;
  bool encoder;
};
const MethodInfo kMethods[] = {
    {"EncodeBase64", "EncodeBase64(data As String, lineWrap As Integer = 76) As String",
     Shape::kWithInteger, true},
    {"DecodeBase64", "DecodeBase64(data As String, encoding as TextEncoding = nil) As String",
     Shape::kWithEncoding, false},
    {"EncodeQuotedPrintable", "EncodeQuotedPrintable(data As String) As String", Shape::kPlain,
     true},
    {"DecodeQuotedPrintable",
     "DecodeQuotedPrintable(data As String, encoding as TextEncoding = nil) As String",
     Shape::kWithEncoding, false},
    {"EncodeURLComponent", "EncodeURLComponent(data As String) As String", Shape::kPlain, true},
    {"DecodeURLComponent",
     "DecodeURLComponent(data As String, encoding as TextEncoding = nil) As String",
     Shape::kWithEncoding, false},
};
constexpr int kMethodCount = static_cast<int>(codecs::kMethodCount);
static_assert(sizeof kMethods / sizeof kMethods[0] == codecs::kMethodCount,
              "a row per method of the module's list");
enum : int {
  kEncB64 = codecs::kEncodeBase64,
  kDecB64 = codecs::kDecodeBase64,
  kEncQP = codecs::kEncodeQuotedPrintable,
  kDecQP = codecs::kDecodeQuotedPrintable,
  kEncURL = codecs::kEncodeURLComponent,
  kDecURL = codecs::kDecodeURLComponent,
};

constexpr int kMaxFailLines = 20;
int gFailures = 0;

// Reports one failed check of the running group.
void Fail(const char *where, const char *what, const std::string *detail = nullptr) {
  if (gFailures++ >= kMaxFailLines)
    return;
  Line line;
  line.Text("FAIL ").Text(gCurrentGroup).Text(": ").Text(where).Text(": ").Text(what);
  if (detail != nullptr)
    line.Text(" [").Bytes(detail->data(), detail->size()).Text("]");
  line.End();
}

void Expect(bool ok, const char *where, const char *what) {
  if (!ok)
    Fail(where, what);
}

// Little-endian words of the mapped image.
uint16_t U16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t *p) {
  return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16;
}
uint64_t U64(const uint8_t *p) {
  return U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32;
}

// The loaded DLL.
struct Module {
  const char *path;
  uint8_t *base;
  uint32_t sizeOfImage;
  VELKPluginMainFn main;
};
Module gModule;

// The optional header of a mapped or read image, or null.
const uint8_t *OptionalHeader(const uint8_t *image) {
  if (U16(image) != 0x5A4D)
    return nullptr;
  const uint8_t *pe = image + U32(image + 0x3C);
  if (U32(pe) != 0x00004550 || U16(pe + 24) != 0x20B)
    return nullptr;
  return pe + 24;
}

// Whether an address lies in one of the DLL's executable sections.
bool InCode(const void *address) {
  const uint8_t *opt = OptionalHeader(gModule.base);
  const uint8_t *pe = opt - 24;
  const uint8_t *sections = opt + U16(pe + 20);
  const uintptr_t rva =
      reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(gModule.base);
  for (uint16_t i = 0; i < U16(pe + 6); ++i) {
    const uint8_t *s = sections + 40 * i;
    if ((U32(s + 36) & 0x20000000u) != 0 && rva >= U32(s + 12) && rva - U32(s + 12) < U32(s + 8))
      return true;
  }
  return false;
}

bool InImage(const void *address) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  const uintptr_t b = reinterpret_cast<uintptr_t>(gModule.base);
  return a >= b && a - b < gModule.sizeOfImage;
}

// Loads the DLL and finds its export; false after a FAIL line.
bool LoadModule() {
  gModule.base = static_cast<uint8_t *>(LoadLibraryA(gModule.path));
  if (gModule.base == nullptr) {
    Line()
        .Text("FAIL ")
        .Text(gCurrentGroup)
        .Text(": LoadLibrary failed for ")
        .Text(gModule.path)
        .Text(", error ")
        .Number(GetLastError())
        .End();
    ++gFailures;
    return false;
  }
  const uint8_t *opt = OptionalHeader(gModule.base);
  if (opt == nullptr) {
    Fail("load", "the mapped image has no PE32+ headers");
    return false;
  }
  gModule.sizeOfImage = U32(opt + 56);
  gModule.main = reinterpret_cast<VELKPluginMainFn>(GetProcAddress(gModule.base, "VELKPluginMain"));
  if (gModule.main == nullptr) {
    Fail("load", "GetProcAddress finds no VELKPluginMain");
    return false;
  }
  return true;
}

// Calls VELKPluginMain once with the host's resolver; false after a FAIL line
// when the six records are not all there to call.
bool Register() {
  ResetHost();
  gModule.main(Resolve);
  if (gRegistration.recordCount != kMethodCount) {
    Line()
        .Text("FAIL ")
        .Text(gCurrentGroup)
        .Text(": ")
        .Number(gRegistration.recordCount)
        .Text(" records registered, not ")
        .Number(kMethodCount)
        .End();
    ++gFailures;
    return false;
  }
  return true;
}

// The mapped headers: the machine, one export at ordinal 1, nothing that a
// loader would have to resolve or run.
void CheckImage() {
  const uint8_t *opt = OptionalHeader(gModule.base);
  const uint8_t *pe = opt - 24;
  Expect(U16(pe + 4) == kMachine, "headers", "the DLL is for another machine");
  Expect((U16(pe + 22) & 0x2000) != 0, "headers", "the image is no DLL");
  Expect(U32(opt + 16) == 0, "headers", "the DLL has an entry point");
  const uint32_t directories = U32(opt + 108);
  auto directory = [&](uint32_t index, uint32_t *rva) {
    *rva = index < directories ? U32(opt + 112 + 8 * index) : 0;
    return index < directories ? U32(opt + 112 + 8 * index + 4) : 0;
  };
  uint32_t rva = 0;
  Expect(directory(1, &rva) == 0, "imports", "the DLL imports from another DLL");
  Expect(directory(13, &rva) == 0, "imports", "the DLL has delay-load imports");
  Expect(directory(9, &rva) == 0, "tls", "the DLL has a TLS directory");
  if (directory(0, &rva) == 0) {
    Fail("exports", "the DLL has no export directory");
    return;
  }
  const uint8_t *exports = gModule.base + rva;
  Expect(U32(exports + 16) == 1, "exports", "the ordinal base is not 1");
  Expect(U32(exports + 20) == 1, "exports", "the address table has more than one slot");
  Expect(U32(exports + 24) == 1, "exports", "the DLL has more than one name");
  const char *name =
      reinterpret_cast<const char *>(gModule.base + U32(gModule.base + U32(exports + 32)));
  Expect(Equal(name, "VELKPluginMain"), "exports", "the one name is not VELKPluginMain");
  Expect(U16(gModule.base + U32(exports + 36)) == 0, "exports", "the name is not the first slot's");
  Expect(InCode(reinterpret_cast<const void *>(gModule.main)), "exports",
         "VELKPluginMain is not in executable code");
}

// Version 13 declared once, before the records; six records in order, each
// with its function in the DLL's code and exactly the words a record holds.
void CheckRegistration() {
  const Registration &r = gRegistration;
  Expect(r.versionCalls == 1 && r.version == kPluginSDKVersion, "version",
         "RegisterPluginVersion was not called once with 13");
  Expect(r.versionCallsBeforeFirstRecord == 1, "version", "the version came after a record");
  for (int i = 0; i < kMethodCount; ++i) {
    const PluginMethodRecord *record = r.records[i];
    const char *where = kMethods[i].name;
    Expect(InImage(record), where, "the record is not in the DLL's image");
    Expect(InCode(reinterpret_cast<const void *>(record->function.plain)), where,
           "the record's function is not in the DLL's code");
    Expect(InImage(record->declaration) && Equal(record->declaration, kMethods[i].declaration),
           where, "the declaration text differs");
    Expect(record->reserved8 == 0 && record->kind == kMethodRecordKind && record->reserved28 == 0 &&
               record->reserved32[0] == 0 && record->reserved32[1] == 0,
           where, "the record's constant words differ");
  }
}

// What one call gave back, checked against the rules of the frame.
struct Outcome {
  bool ok;
  std::string bytes;
};

// Calls method m on data with its extra argument, checks the frame's rules
// and the balance of locks and holds, and releases both strings. The input's
// bytes end at a guard page or, atPageStart, start at one.
Outcome RunOnce(int m, const std::string &data, const char *where, int64_t lineWrap,
                VELKObject encoding, bool atPageStart) {
  Outcome out{false, std::string()};
  const int faultsBefore = gFaults;
  const VELKString in =
      NewString(reinterpret_cast<const uint8_t *>(data.data()), data.size(), atPageStart);
  const PluginMethodRecord *record = gRegistration.records[m];
  VELKString result = nullptr;
  switch (kMethods[m].shape) {
  case Shape::kWithInteger:
    result = record->function.withInteger(in, lineWrap);
    break;
  case Shape::kWithEncoding:
    result = record->function.withEncoding(in, encoding);
    break;
  case Shape::kPlain:
    result = record->function.plain(in);
    break;
  }
  const HostString *input = Find(in);
  const HostString *r = Find(result);
  if (gFaults != faultsBefore) {
    const std::string fault(gFirstFault);
    Fail(where, "a host call broke the rules", &fault);
  }
  if (input == nullptr || input->locks != 0 || input->holds != 1)
    Fail(where, "the input's locks and holds do not balance");
  if (r == nullptr) {
    Fail(where, "the result is no live host string");
  } else {
    out.ok = true;
    out.bytes =
        std::string(reinterpret_cast<const char *>(r->bytes), static_cast<size_t>(r->length));
    // Its hold is the caller's: under this host's rules a live string has one
    // until an unlock without a lock takes it, and then it is let go at once.
    if (r->locks != 0)
      Fail(where, "the result is still locked");
    if (kMethods[m].encoder) {
      Expect(r->built && r->tagged && r->encoding == kEncodingASCII, where,
             "the encoder's result is not its built string tagged US-ASCII");
      // EncodeBase64 stores a zero byte behind its text; the others leave it.
      const uint8_t behind = r->built ? r->bytes[r->length] : 0;
      Expect(m == kEncB64 ? behind == 0 : behind == kPoison, where,
             m == kEncB64 ? "no zero byte behind the text" : "the byte behind the result changed");
    } else {
      Expect(r->defined && r->encodingObject == encoding, where,
             "the decoder's result is not DefineEncoding's string with the caller's encoding");
      // DecodeBase64 stores a zero byte behind bytes it decoded; the others
      // leave the byte behind the built string as it was.
      const int expected = m == kDecB64 && r->length > 0 ? 0 : kPoison;
      Expect(r->byteBehind == expected, where,
             expected == 0 ? "no zero byte behind the decoded bytes"
                           : "the byte behind the built string changed");
    }
  }
  Expect(LiveStrings() == 2, where, "a string the module built is still held");
  ReleaseString(in);
  if (r != nullptr)
    ReleaseString(result);
  return out;
}

// RunOnce with the input against the guard page behind it, then against the
// one before it, so that a read on either side of the input faults; both
// must give the same bytes.
Outcome Run(int m, const std::string &data, const char *where, int64_t lineWrap = 76,
            VELKObject encoding = nullptr) {
  Outcome behind = RunOnce(m, data, where, lineWrap, encoding, false);
  const Outcome before = RunOnce(m, data, where, lineWrap, encoding, true);
  Expect(before.ok == behind.ok && before.bytes == behind.bytes, where,
         "the result depends on where the input lies");
  return behind;
}

// The shared case tables: each encoder's text, tagged US-ASCII and decoding
// back to its input; each decoder's bytes, malformed text and open cases too.
void CheckCases() {
  for (const velkcases::Base64EncodeCase &row : velkcases::Base64EncodeCases()) {
    const Outcome out = Run(kEncB64, row.input, row.name, row.lineWrap);
    if (out.ok && !(out.bytes == row.expected))
      Fail(row.name, "EncodeBase64 gave", &out.bytes);
    const Outcome back = Run(kDecB64, row.expected, row.name);
    if (back.ok && !(back.bytes == row.input))
      Fail(row.name, "DecodeBase64 of the text gave", &back.bytes);
  }
  for (const velkcases::Base64DecodeCase &row : velkcases::Base64DecodeCases()) {
    const Outcome out = Run(kDecB64, row.input, row.name);
    if (out.ok && !(out.bytes == row.expected))
      Fail(row.name, "DecodeBase64 gave", &out.bytes);
  }
  for (const velkcases::QuotedPrintableEncodeCase &row : velkcases::QuotedPrintableEncodeCases()) {
    const Outcome out = Run(kEncQP, row.input, row.name);
    if (out.ok && !(out.bytes == row.expected))
      Fail(row.name, "EncodeQuotedPrintable gave", &out.bytes);
    const Outcome back = Run(kDecQP, row.expected, row.name);
    if (back.ok && !(back.bytes == row.input))
      Fail(row.name, "DecodeQuotedPrintable of the text gave", &back.bytes);
  }
  for (const velkcases::QuotedPrintableCase &row : velkcases::QuotedPrintableDecodeCases()) {
    const Outcome out = Run(kDecQP, row.input, row.name);
    if (out.ok && !(out.bytes == row.expected))
      Fail(row.name, "DecodeQuotedPrintable gave", &out.bytes);
  }
  for (const velkcases::URLComponentCase &row : velkcases::URLComponentEncodeCases()) {
    const Outcome out = Run(kEncURL, row.input, row.name);
    if (out.ok && !(out.bytes == row.expected))
      Fail(row.name, "EncodeURLComponent gave", &out.bytes);
    const Outcome back = Run(kDecURL, row.expected, row.name);
    if (back.ok && !(back.bytes == row.input))
      Fail(row.name, "DecodeURLComponent of the text gave", &back.bytes);
  }
  std::vector<velkcases::URLComponentCase> rows = velkcases::URLComponentDecodeCases();
  for (const velkcases::URLComponentCase &row : velkcases::URLComponentOpenCases())
    rows.push_back(row);
  for (const velkcases::URLComponentCase &row : rows) {
    const Outcome out = Run(kDecURL, row.input, row.name);
    if (out.ok && !(out.bytes == row.expected))
      Fail(row.name, "DecodeURLComponent gave", &out.bytes);
  }
}

// Null data reaches no host call; empty data gives empty results by the
// same frame; the caller's encoding reaches DefineEncoding unchanged; of
// lineWrap only the low 32 bits count; once used, no entry is looked up again.
void CheckEdges() {
  for (int m = 0; m < kMethodCount; ++m) {
    const int64_t callsBefore = gHostCalls;
    const PluginMethodRecord *record = gRegistration.records[m];
    VELKString result = kMethods[m].shape == Shape::kWithInteger
                            ? record->function.withInteger(nullptr, 76)
                        : kMethods[m].shape == Shape::kWithEncoding
                            ? record->function.withEncoding(nullptr, nullptr)
                            : record->function.plain(nullptr);
    Expect(result == nullptr, kMethods[m].name, "null data gave a string");
    Expect(gHostCalls == callsBefore, kMethods[m].name, "null data called the host");
    const Outcome out = Run(m, std::string(), kMethods[m].name);
    Expect(out.ok && out.bytes.empty(), kMethods[m].name, "empty data gave bytes");
  }
  for (int m : {kDecB64, kDecQP, kDecURL}) {
    Run(m, std::string("QUJD%41=42"), kMethods[m].name, 76, Encoding(1));
    Run(m, std::string("QUJD%41=42"), kMethods[m].name, 76, Encoding(0));
  }
  const std::string text = velkcases::Repeat(40, "high bits ");
  const Outcome low = Run(kEncB64, text, "lineWrap 76", 76);
  const Outcome high = Run(kEncB64, text, "lineWrap 76 + 2^32", 76 + (int64_t{1} << 32));
  const Outcome wide = Run(kEncB64, text, "lineWrap -2^32 + 8", 8 - (int64_t{1} << 32));
  const Outcome eight = Run(kEncB64, text, "lineWrap 8", 8);
  Expect(low.bytes == high.bytes && wide.bytes == eight.bytes && !(low.bytes == eight.bytes),
         "lineWrap", "bits above the low 32 changed the result");

  // Every entry and method has been used: a further round looks up nothing.
  const int64_t lookupsBefore = gLookups;
  for (int m = 0; m < kMethodCount; ++m)
    Run(m, std::string("a=b c"), kMethods[m].name);
  Expect(lookupsBefore > 0 && gLookups == lookupsBefore, "cache",
         "calls after the first asked the host for an entry again");
}

// Seeded random inputs of every length up to 300 bytes over alphabets rich in
// the formats' special bytes and over all byte values, and a few long ones:
// each encoder's text decodes back to its input, and each decoder takes the
// random bytes themselves without a fault.
void CheckRandom() {
  Random random{20261223};
  const std::string alphabets[] = {
      std::string(" \t=.\r\n%+~aF4zG/", 15),
      std::string("QUJDREVGR0hJSg==\r\n-_"),
      std::string(),
  };
  const int64_t widths[] = {76, 0, 4, 8, 19, 64, 80, -1};
  const size_t longLengths[] = {1000, 4096 + 7, 65536 + 3};
  for (int pair = 0; pair < 3; ++pair) {
    const int encoder = 2 * pair, decoder = 2 * pair + 1;
    for (size_t k = 0; k < 301 + 3; ++k) {
      const size_t length = k < 301 ? k : longLengths[k - 301];
      const std::string &alphabet = alphabets[k % 3];
      std::string input(length, '\0');
      for (size_t i = 0; i < length; ++i)
        input[i] = alphabet.empty() ? static_cast<char>(random.Next() >> 56)
                                    : alphabet[(random.Next() >> 33) % alphabet.size()];
      const int64_t lineWrap = widths[k % 8];
      const Outcome text = Run(encoder, input, kMethods[encoder].name, lineWrap);
      const Outcome back = Run(decoder, text.bytes, kMethods[decoder].name);
      if (text.ok && back.ok && !(back.bytes == input)) {
        Line()
            .Text("FAIL random: ")
            .Text(kMethods[encoder].name)
            .Text(" length ")
            .Number(static_cast<int64_t>(length))
            .Text(" lineWrap ")
            .Number(lineWrap)
            .Text(": no round trip")
            .End();
        ++gFailures;
      }
      Run(decoder, input, kMethods[decoder].name);
    }
  }
}

// The DLL's preferred base and image size, from its file.
bool PreferredBase(uint64_t *base, uint32_t *size) {
  void *file = CreateFileA(gModule.path, win::kGenericRead, win::kFileShareRead, nullptr,
                           win::kOpenExisting, 0, nullptr);
  if (file == reinterpret_cast<void *>(-1))
    return false;
  auto *header = static_cast<uint8_t *>(operator new(4096));
  uint32_t read = 0;
  const bool ok = ReadFile(file, header, 4096, &read, nullptr) && read >= 512;
  CloseHandle(file);
  const uint8_t *opt = ok ? OptionalHeader(header) : nullptr;
  if (opt != nullptr && static_cast<size_t>(opt - header) + 64 <= read) {
    *base = U64(opt + 24);
    *size = U32(opt + 56);
  }
  operator delete(header);
  return opt != nullptr;
}

// Names the implementation that the DLL's rule picks on this processor: the
// host is built with the module's own list of implementations and its rule (codecs/), so on
// x64 it asks CPUID and XGETBV what the module asks and picks from the same
// needs; ARM64 has NEON as its baseline and the DLL chooses when it is built.
void ReportPath() {
  const codecs::Implementation &chosen = codecs::ChosenImplementation();
  Line line;
  line.Text("path: ").Text(chosen.name);
#if defined(_M_ARM64) || defined(__aarch64__)
  line.Text(" (ARM64: NEON is the baseline, chosen when the DLL was built)");
#else
  const uint32_t features = codecs::X86Features();
  const struct {
    uint32_t bit;
    const char *name;
  } kFeatures[] = {
      {codecs::kX86SSSE3, "SSSE3"},
      {codecs::kX86AVX2, "AVX2 with POPCNT, BMI1, BMI2 and saved YMM"},
      {codecs::kX86AVX512, "AVX-512 F, BW, DQ, VL, VBMI and saved ZMM"},
      {codecs::kX86AVX512VBMI2, "VBMI2"},
  };
  line.Text(" (x64 CPUID and XGETBV:");
  const char *separator = " ";
  for (const auto &feature : kFeatures) {
    line.Text(separator).Text(feature.name).Text((features & feature.bit) != 0 ? " yes" : " no");
    separator = ", ";
  }
  line.Text("; the last implementation of the list whose needs these cover)");
#endif
  line.End();
}

// Runs the checks of one group; the relocated group first takes the
// preferred base so that the DLL must be loaded elsewhere.
int RunGroup(const char *group) {
  gCurrentGroup = group;
  const bool relocated = Equal(group, "relocated");
  void *reserved = nullptr;
  uint64_t preferred = 0;
  if (relocated) {
    uint32_t size = 0;
    if (!PreferredBase(&preferred, &size)) {
      Line().Text("FAIL relocated: cannot read the DLL's headers").End();
      return 3;
    }
    reserved = VirtualAlloc(reinterpret_cast<void *>(preferred), size, win::kMemReserve,
                            win::kPageNoAccess);
  }
  if (!LoadModule())
    return 3;
  // No loader can map the image into the reserved range (or into one already
  // taken), so the DLL is always loaded elsewhere, with its relocations
  // applied: the base is only logged.
  if (relocated) {
    Line()
        .Text("relocated: preferred base ")
        .Hex(preferred)
        .Text(reserved != nullptr ? " reserved" : " taken")
        .Text(", loaded at ")
        .Hex(reinterpret_cast<uintptr_t>(gModule.base))
        .End();
  }
  if (Equal(group, "image")) {
    CheckImage();
  } else {
    if (!Register())
      return 1;
    const bool all = relocated;
    if (all || Equal(group, "registration"))
      CheckRegistration();
    if (all || Equal(group, "cases"))
      CheckCases();
    if (all || Equal(group, "edges"))
      CheckEdges();
    if (all || Equal(group, "random"))
      CheckRandom();
    if (!all && !Equal(group, "registration") && !Equal(group, "cases") && !Equal(group, "edges") &&
        !Equal(group, "random")) {
      Line().Text("velk_windows_host: unknown group ").Text(group).EndError();
      return 2;
    }
  }
  if (LiveStrings() != 0)
    Fail("end", "host strings are still alive");
  if (gFailures > kMaxFailLines)
    Line()
        .Text("FAIL ")
        .Text(group)
        .Text(": ")
        .Number(gFailures - kMaxFailLines)
        .Text(" more failures")
        .End();
  if (gFailures != 0)
    return 1;
  Line().Text("PASS ").Text(group).End();
  return 0;
}

// Parses a decimal or 0x-hexadecimal integer, a minus sign allowed.
bool ParseInteger(const char *text, int64_t *value) {
  const bool negative = *text == '-';
  if (negative)
    ++text;
  uint64_t v = 0;
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  if (*text == '\0')
    return false;
  for (; *text != '\0'; ++text) {
    const char c = *text;
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : 99;
    if (digit >= base)
      return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  *value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

int Usage(const char *why) {
  Line()
      .Text("velk_windows_host: ")
      .Text(why)
      .Text(" (usage: velk_windows_host DLL image|registration|cases|edges|random|relocated"
            " | DLL call METHOD [lineWrap=N] [encoding=NAME|nil] | path)")
      .EndError();
  return 2;
}

// One method on standard input; the result's bytes to standard output.
int RunCall() {
  gCurrentGroup = "call";
  gLinesToError = true; // standard output carries the result alone
  const char *name = Argument(3);
  int m = 0;
  while (m < kMethodCount && !Equal(kMethods[m].name, name))
    ++m;
  if (m == kMethodCount)
    return Usage("unknown method");
  int64_t lineWrap = 76;
  VELKObject encoding = nullptr;
  for (int i = 4; i < ArgumentCount(); ++i) {
    const char *arg = Argument(i);
    if (kMethods[m].shape == Shape::kWithInteger && StartsWith(arg, "lineWrap=")) {
      if (!ParseInteger(arg + 9, &lineWrap))
        return Usage("lineWrap takes an integer");
    } else if (kMethods[m].shape == Shape::kWithEncoding && StartsWith(arg, "encoding=")) {
      encoding = Equal(arg + 9, "nil") ? nullptr : Encoding(0);
    } else {
      return Usage("bad argument for this method");
    }
  }
  if (!LoadModule())
    return 3;
  if (!Register())
    return 3;
  size_t count = 0;
  uint8_t *bytes = ReadInput(&count);
  const Outcome out = Run(m, std::string(reinterpret_cast<const char *>(bytes), count),
                          kMethods[m].name, lineWrap, encoding);
  if (!out.ok || gFailures != 0)
    return 1;
  return WriteOutput(out.bytes.data(), out.bytes.size()) ? 0 : 1;
}

int Main() {
  SplitCommandLine();
  InstallFaultHandler();
  if (ArgumentCount() == 2 && Equal(Argument(1), "path")) {
    ReportPath();
    return 0;
  }
  if (ArgumentCount() < 3)
    return Usage("missing arguments");
  gModule.path = Argument(1);
  if (Equal(Argument(2), "call"))
    return ArgumentCount() >= 4 ? RunCall() : Usage("call needs a method");
  if (ArgumentCount() != 3)
    return Usage("too many arguments");
  return RunGroup(Argument(2));
}

} // namespace
} // namespace winhost

// The process's entry point: no C runtime runs before it.
extern "C" [[noreturn]] void HostMain() {
  ExitProcess(static_cast<uint32_t>(winhost::Main()));
}
