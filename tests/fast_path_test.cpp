// fast_path_test.cpp: every implementation of the codecs against the plain
// passes, the reference.
//
// The plain passes are the reference. For each input an implementation must
// give the same size, write the same bytes, end at out + size and write every
// byte of the result (two different poisons give the same bytes). The input sits
// flush against an unreadable page, behind it in one of the two runs and
// before it in the other, and the result ends at one, so a read outside the
// n input bytes or a write past the result faults at once, with or without
// a sanitizer; vector loops are where such slips happen. Short inputs are
// also placed, with their results, flush against an unreadable page before
// them, so that a write before the result faults too.
//
// Each test runs once for every implementation of kImplementations but the plain one
// (Implementations/FastPaths.<test>/<implementation>), and on x86-64 also for the AVX-512
// implementation compiled from its own source over portable intrinsics
// (tests/support/portable_implementations.h, <implementation>_over_SIMDe), which runs on
// every processor with AVX2; an implementation that this processor cannot run is reported
// skipped, with the features that it needs. Which features the processor
// reports is cpu_features_test's.
#include "codecs/implementations.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs/base64.h"
#include "codecs/quoted_printable.h"
#include "codecs/url_component.h"
#include "tests/support/base64_cases.h"
#include "tests/support/guarded_arena.h"
#include "tests/support/portable_implementations.h"
#include "tests/support/quoted_printable_cases.h"
#include "tests/support/random_text.h"
#include "tests/support/text.h"
#include "tests/support/url_component_cases.h"

namespace {

using codecs::SizePassFn;
using codecs::WritePassFn;
using velkcases::RandomBytes;
using velkcases::RandomFrom;
using velkcases::Show;
using velkpasses::InputArena;
using velkpasses::OutputArena;

struct NamedPasses {
  std::string name;
  SizePassFn size;
  WritePassFn write;
};

// A method: its plain passes, and its passes in the implementation under test.
struct MethodPasses {
  std::string name;
  NamedPasses plain;
  std::vector<NamedPasses> fast;
};

// The implementation that the running test checks (set by the fixture).
const codecs::Implementation *gImplementation = nullptr;

// The paths of method m: the plain passes and the implementation's.
const MethodPasses &PassesOf(codecs::Method m) {
  static std::vector<MethodPasses> all(codecs::kMethodCount);
  const codecs::PassPair &plain = codecs::kPlainImplementation.passes[m];
  const codecs::PassPair &fast = gImplementation->passes[m];
  all[m] = {codecs::kMethodNames[m],
            {"plain", plain.size, plain.write},
            {{gImplementation->name, fast.size, fast.write}}};
  return all[m];
}

// The feature bits of needs, by name.
std::string FeatureNames(uint32_t needs) {
  std::string names;
  const auto add = [&](uint32_t bit, const char *name) {
    if ((needs & bit) == 0)
      return;
    names += names.empty() ? name : std::string(", ") + name;
    needs &= ~bit;
  };
  add(codecs::kX86SSSE3, "SSSE3");
  add(codecs::kX86AVX2, "AVX2 with POPCNT, BMI1 and BMI2");
  add(codecs::kX86AVX512, "AVX-512 F, BW, DQ, VL and VBMI");
  add(codecs::kX86AVX512VBMI2, "AVX-512 VBMI2");
  if (needs != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", needs);
    add(needs, (std::string("feature bits ") + hex).c_str());
  }
  return names;
}

// Every implementation to test but the plain one, the reference that all are
// checked against. An implementation that this processor cannot run is skipped,
// with what it needs.
class FastPaths : public testing::TestWithParam<const codecs::Implementation *> {
protected:
  void SetUp() override {
    gImplementation = GetParam();
    if (!codecs::Runnable(*gImplementation))
      GTEST_SKIP() << gImplementation->name << " needs " << FeatureNames(gImplementation->needs)
                   << " which this processor lacks";
  }
};

std::vector<const codecs::Implementation *> ImplementationsUnderTest() {
  std::vector<const codecs::Implementation *> implementations;
  for (const codecs::Implementation *implementation : velkpasses::ImplementationsToTest())
    if (implementation != &codecs::kPlainImplementation)
      implementations.push_back(implementation);
  return implementations;
}

const MethodPasses &EncodeBase64() {
  return PassesOf(codecs::kEncodeBase64);
}
const MethodPasses &DecodeBase64() {
  return PassesOf(codecs::kDecodeBase64);
}
const MethodPasses &EncodeQuotedPrintable() {
  return PassesOf(codecs::kEncodeQuotedPrintable);
}
const MethodPasses &DecodeQuotedPrintable() {
  return PassesOf(codecs::kDecodeQuotedPrintable);
}
const MethodPasses &EncodeURLComponent() {
  return PassesOf(codecs::kEncodeURLComponent);
}
const MethodPasses &DecodeURLComponent() {
  return PassesOf(codecs::kDecodeURLComponent);
}

// Where the input and the result sit: flush against the unreadable page
// behind them, or against the one before them.
enum class Flush { kBehind, kBefore };

// Runs one path's passes on input with a result filled with poison first.
// Returns false, with why set, when the size is out of range or not the
// expected one (then before anything is written), or when the write does
// not end at out + size.
bool RunNamedPasses(const NamedPasses &path, const std::string &input, int32_t lineWrap,
                    uint8_t poison, int64_t *size, std::string *result, std::string *why,
                    int64_t expectedSize = -1, Flush flush = Flush::kBehind) {
  const uint32_t n = static_cast<uint32_t>(input.size());
  // The input against the guard page behind it, or (poison 0xFF, or placed
  // before) against the one before it.
  const bool before = flush == Flush::kBefore;
  uint8_t *in = InputArena().Place(n, before || poison == 0xFF ? velkpasses::Side::kStart
                                                               : velkpasses::Side::kEnd);
  std::copy(input.begin(), input.end(), in);
  *size = path.size(in, n, lineWrap);
  if (*size < 0 || static_cast<size_t>(*size) > OutputArena().Capacity()) {
    *why = "size " + std::to_string(*size) + " out of range";
    return false;
  }
  if (expectedSize >= 0 && *size != expectedSize) {
    *why = "size " + std::to_string(*size) + ", plain " + std::to_string(expectedSize);
    return false;
  }
  uint8_t *out = OutputArena().Place(static_cast<size_t>(*size),
                                     before ? velkpasses::Side::kStart : velkpasses::Side::kEnd);
  std::memset(out, poison, static_cast<size_t>(*size));
  uint8_t *end = path.write(in, n, lineWrap, out, static_cast<uint32_t>(*size));
  if (end != out + *size) {
    *why = "write ended at out + " + std::to_string(end - out) + ", size " + std::to_string(*size);
    return false;
  }
  result->assign(reinterpret_cast<const char *>(out), static_cast<size_t>(*size));
  return true;
}

// Failures reported so far; after a few, the rest are counted silently so
// that one fault does not bury the log.
int gReported = 0;

// Expects every fast path of m to give the plain pass's result on input.
// Returns false at the first disagreement.
bool ExpectSame(const MethodPasses &m, const std::string &input, int32_t lineWrap = 0,
                Flush flush = Flush::kBehind) {
  int64_t size = 0;
  std::string expected, why;
  if (!RunNamedPasses(m.plain, input, lineWrap, 0x5A, &size, &expected, &why)) {
    ADD_FAILURE() << m.name << " plain: " << why;
    return false;
  }
  for (const NamedPasses &path : m.fast) {
    for (const uint8_t poison : {uint8_t{0x00}, uint8_t{0xFF}}) {
      int64_t fastSize = 0;
      std::string got;
      bool same = RunNamedPasses(path, input, lineWrap, poison, &fastSize, &got, &why, size, flush);
      if (same && got != expected) {
        size_t at = 0;
        while (at < got.size() && got[at] == expected[at])
          ++at;
        why = "bytes differ from offset " + std::to_string(at) + ": got " +
              Show(got.substr(at, 24)) + ", plain " + Show(expected.substr(at, 24));
        same = false;
      }
      if (!same) {
        if (++gReported <= 10)
          ADD_FAILURE() << m.name << " " << path.name << " (poison " << int{poison} << ", lineWrap "
                        << lineWrap << ", n " << input.size()
                        << (flush == Flush::kBefore ? ", against the page before" : "")
                        << "): " << why << "\n  input: " << Show(input, 200);
        return false;
      }
    }
  }
  return true;
}

// The plain result of a method.
std::string PlainResult(const MethodPasses &m, const std::string &input, int32_t lineWrap = 0) {
  int64_t size = 0;
  std::string out, why;
  EXPECT_TRUE(RunNamedPasses(m.plain, input, lineWrap, 0, &size, &out, &why)) << why;
  return out;
}

// The plain encoding of data.
std::string PlainEncoding(const std::string &data, int32_t lineWrap) {
  return PlainResult(EncodeBase64(), data, lineWrap);
}

// The longest input of the length sweeps: several blocks of the widest
// vectors (64 characters a step) and a tail.
constexpr size_t kSweep = 4 * 64 + 24;

TEST(FastPathArenas, AreMapped) {
  ASSERT_TRUE(InputArena().Ok());
  ASSERT_TRUE(OutputArena().Ok());
}

// Every line width below, around and above the vector block sizes, with
// inputs of whole lines and a few bytes either side (where the last vector
// line ends and the plain pass takes over), and their decoding.
TEST_P(FastPaths, Base64EveryLineWidth) {
  std::mt19937 rng(76);
  std::vector<int32_t> widths = {0, -1, -4, -76, INT32_MIN, INT32_MAX, 1 << 20};
  for (int32_t w = 1; w <= 4 * 32 + 12; ++w)
    widths.push_back(w);
  for (const int32_t lineWrap : widths) {
    SCOPED_TRACE(lineWrap);
    const int32_t width = lineWrap & ~3;
    const size_t lineIn = width > 0 && width < 4096 ? static_cast<size_t>(width) / 4 * 3 : 48;
    for (size_t lines = 0; lines <= 3; ++lines) {
      for (int d = -7; d <= 7; ++d) {
        const long n = static_cast<long>(lines * lineIn) + d;
        if (n < 0)
          continue;
        const std::string data = RandomBytes(rng, static_cast<size_t>(n));
        if (!ExpectSame(EncodeBase64(), data, lineWrap))
          return;
        if (!ExpectSame(DecodeBase64(), PlainEncoding(data, lineWrap)))
          return;
      }
    }
  }
}

// Every length from 0 through several blocks, encoded and decoded, with and
// without line breaks.
TEST_P(FastPaths, Base64EveryLength) {
  std::mt19937 rng(1);
  for (size_t n = 0; n <= kSweep; ++n) {
    const std::string data = RandomBytes(rng, n);
    for (const int32_t lineWrap : {0, 76}) {
      if (!ExpectSame(EncodeBase64(), data, lineWrap))
        return;
      if (!ExpectSame(DecodeBase64(), PlainEncoding(data, lineWrap)))
        return;
    }
    // Text of any length, not only whole quads, with and without padding.
    const std::string text = RandomFrom(rng, std::string(codecs::kBase64Alphabet), n);
    if (!ExpectSame(DecodeBase64(), text) || !ExpectSame(DecodeBase64(), text + "=") ||
        !ExpectSame(DecodeBase64(), text + "==xyz"))
      return;
  }
}

// Text of several steps against the guard page from every offset of a
// 64-byte line (the length sets where it starts), plain or with one "=",
// line break or other byte among its first 64 bytes: the vector passes take
// the bytes up to a line boundary before their bulk steps.
TEST_P(FastPaths, Base64LongTextAtEveryOffset) {
  std::mt19937 rng(3);
  for (size_t n = 9 * 64; n < 10 * 64; ++n) {
    const std::string text = RandomFrom(rng, std::string(codecs::kBase64Alphabet), n);
    if (!ExpectSame(DecodeBase64(), text))
      return;
    for (const char c : {'=', '\n', '*'}) {
      for (const size_t at : {size_t{0}, size_t{5}, size_t{20}, size_t{47}, size_t{63}}) {
        std::string marked = text;
        marked[at] = c;
        if (!ExpectSame(DecodeBase64(), marked))
          return;
      }
    }
  }
}

// Every byte value at every offset of a few blocks: in the encoder every bit
// of every position must come out where it belongs; in the decoder each byte
// replaces a byte of a text, so every class of byte (line break, "=", other
// bytes outside the alphabet) stands at every position of a vector, and, in
// the encoder's own lines of 76, at every position of a line and of its
// line break.
TEST_P(FastPaths, Base64EveryByteAtEveryOffset) {
  std::mt19937 rng(2);
  const std::string zeros(3 * 64, '\0');
  for (size_t at = 0; at < zeros.size(); ++at) {
    for (int b = 0; b < 256; ++b) {
      std::string data = zeros;
      data[at] = static_cast<char>(b);
      if (!ExpectSame(EncodeBase64(), data, 0))
        return;
    }
  }
  const std::string texts[] = {RandomFrom(rng, std::string(codecs::kBase64Alphabet), 3 * 64),
                               PlainEncoding(RandomBytes(rng, 3 * 57 + 20), 76)};
  for (const std::string &text : texts) {
    for (size_t at = 0; at < text.size(); ++at) {
      for (int b = 0; b < 256; ++b) {
        std::string changed = text;
        changed[at] = static_cast<char>(b);
        if (!ExpectSame(DecodeBase64(), changed))
          return;
      }
    }
  }
}

// Texts that look like the encoder's own lines but are not: a line break
// turned into alphabet characters while a character elsewhere becomes a byte
// outside the alphabet, so that the length and the count of characters stay
// those of a clean text; padding and the last line break changed. A decoder
// that trusts the shape of the text must check every line break for this.
TEST_P(FastPaths, Base64TextsShapedLikeTheEncodersOwn) {
  std::mt19937 rng(4);
  for (const int32_t lineWrap : {64, 76, 100, 128}) {
    for (const size_t n : {size_t{300}, size_t{301}, size_t{302}, size_t{480}}) {
      const std::string clean = PlainEncoding(RandomBytes(rng, n), lineWrap);
      const size_t width = static_cast<size_t>(lineWrap);
      std::vector<size_t> breaks;
      for (size_t at = width; at + 1 < clean.size(); at += width + 2)
        breaks.push_back(at);
      for (const size_t at : breaks) {
        for (const size_t junk : {size_t{0}, size_t{5}, at - 1, at + 2, clean.size() - 3}) {
          if (junk >= clean.size() || clean[junk] == '\r' || clean[junk] == '\n')
            continue;
          std::string text = clean;
          text[at] = 'Q';
          text[at + 1] = 'w';
          text[junk] = '!';
          if (!ExpectSame(DecodeBase64(), text))
            return;
          for (const size_t half : {at, at + 1}) { // CR "w" or "Q" LF
            text = clean;
            text[half] = half == at ? 'Q' : 'w';
            text[junk] = '!';
            if (!ExpectSame(DecodeBase64(), text))
              return;
          }
        }
      }
      // The padding, and the end of the text.
      std::string text = clean;
      const size_t pad = text.find('=');
      if (pad != std::string::npos) {
        text[pad] = 'A';
        text[3] = '*';
        if (!ExpectSame(DecodeBase64(), text))
          return;
      }
      if (!ExpectSame(DecodeBase64(), clean.substr(0, clean.size() - 1)) ||
          !ExpectSame(DecodeBase64(), clean + "\r\n") || !ExpectSame(DecodeBase64(), clean + "A"))
        return;
    }
  }
}

// Text broken into lines as other encoders break it: every width from 1 to
// past the widest vector steps, multiples of 4 and others (70, as many
// encoders write, among them), with CR LF or LF, the last full line with
// and without its break. A decoder that takes such text for its encoder's
// own layout misreads every line after the first.
TEST_P(FastPaths, Base64OtherEncodersLineWidths) {
  std::mt19937 rng(6);
  for (size_t width = 1; width <= 2 * 64 + 12; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    for (const size_t lines : {size_t{1}, size_t{2}, size_t{5}}) {
      for (const int d : {-5, 0, 3}) {
        const long chars = static_cast<long>(lines * width) + d;
        if (chars < 0)
          continue;
        const std::string text =
            PlainEncoding(RandomBytes(rng, static_cast<size_t>(chars) / 4 * 3), 0);
        for (const char *eol : {"\r\n", "\n"}) {
          for (const bool lastBreak : {true, false}) {
            if (!ExpectSame(DecodeBase64(), velkcases::BreakLines(text, width, eol, lastBreak)))
              return;
          }
        }
      }
    }
  }
}

// The case tables of the three codecs, on every implementation: each gives
// the expected text or bytes, not only the plain passes' result.
TEST_P(FastPaths, CaseTablesOnEveryImplementation) {
  const auto check = [](const MethodPasses &m, const std::string &name, const std::string &input,
                        const std::string &expected, int32_t lineWrap = 0) {
    SCOPED_TRACE(name);
    std::vector<NamedPasses> paths = {m.plain};
    paths.insert(paths.end(), m.fast.begin(), m.fast.end());
    for (const NamedPasses &path : paths) {
      int64_t size = 0;
      std::string got, why;
      EXPECT_TRUE(RunNamedPasses(path, input, lineWrap, 0xA5, &size, &got, &why))
          << path.name << why;
      EXPECT_EQ(got, expected) << path.name;
    }
  };
  for (const velkcases::Base64EncodeCase &row : velkcases::Base64EncodeCases())
    check(EncodeBase64(), row.name, row.input, row.expected, static_cast<int32_t>(row.lineWrap));
  for (const velkcases::Base64DecodeCase &row : velkcases::Base64DecodeCases())
    check(DecodeBase64(), row.name, row.input, row.expected);
  for (const velkcases::QuotedPrintableEncodeCase &row : velkcases::QuotedPrintableEncodeCases())
    check(EncodeQuotedPrintable(), row.name, row.input, row.expected);
  for (const velkcases::QuotedPrintableCase &row : velkcases::QuotedPrintableDecodeCases())
    check(DecodeQuotedPrintable(), row.name, row.input, row.expected);
  for (const velkcases::URLComponentCase &row : velkcases::URLComponentEncodeCases())
    check(EncodeURLComponent(), row.name, row.input, row.expected);
  for (const velkcases::URLComponentCase &row : velkcases::URLComponentDecodeCases())
    check(DecodeURLComponent(), row.name, row.input, row.expected);
}

// Every implementation's size pass counts alphabet characters in 64 bits:
// 715,827,884 of them (where 3 * count passes 2^31) give 536,870,913 bytes.
TEST_P(FastPaths, Base64SizeOfMoreThan715827882Characters) {
  const size_t n = 715827884;
  const std::vector<uint8_t> text(n, 'A');
  const MethodPasses &m = DecodeBase64();
  EXPECT_EQ(m.plain.size(text.data(), static_cast<uint32_t>(n), 0), 536870913) << "plain";
  for (const NamedPasses &path : m.fast)
    EXPECT_EQ(path.size(text.data(), static_cast<uint32_t>(n), 0), 536870913) << path.name;
}

// The largest count that a pass takes, 2^32 - 1 zero bytes: reserved zero
// pages that are only read, flush against an unreadable page. Every size
// pass of every implementation that runs here must return there, with the plain
// pass's size: a step added past the input's end wraps a 32-bit index to
// the input's start, and the pass never returns. Zero bytes are all escaped
// by both encoders, so the counts pass 2^32 as well. Of the write passes
// only DecodeBase64's fits here (zero bytes are outside its alphabet, so
// its result is empty). One test for all implementations, so that the plain sizes
// are counted once; a portable build runs where its listed implementation cannot,
// since both run the same index arithmetic.
TEST(FastPathLargestCount, PassesOfEveryImplementationReturnWithThePlainSize) {
  constexpr uint32_t kN = 0xFFFFFFFF;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t span = (size_t{kN} + page - 1) / page * page + page;
  void *base = mmap(nullptr, span, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(base, MAP_FAILED) << "cannot reserve 4 GiB";
  ASSERT_EQ(mprotect(static_cast<uint8_t *>(base) + span - page, page, PROT_NONE), 0);
  const uint8_t *in = static_cast<uint8_t *>(base) + span - page - kN;
  int64_t plain[codecs::kMethodCount];
  for (uint32_t m = 0; m < codecs::kMethodCount; ++m)
    plain[m] = codecs::kPlainImplementation.passes[m].size(in, kN, 76);
  EXPECT_EQ(plain[codecs::kDecodeBase64], 0);
  for (const codecs::Implementation *implementation : velkpasses::ImplementationsToTest()) {
    const codecs::Implementation &listed = velkpasses::ListedImplementationOf(*implementation);
    if (implementation == &codecs::kPlainImplementation)
      continue;
    if (!codecs::Runnable(*implementation) ||
        (&listed != implementation && codecs::Runnable(listed))) {
      std::printf("largest count: %s not run (%s)\n", implementation->name,
                  codecs::Runnable(*implementation) ? "its listed implementation ran here"
                                                    : "this processor lacks what it needs");
      continue;
    }
    for (uint32_t m = 0; m < codecs::kMethodCount; ++m)
      EXPECT_EQ(implementation->passes[m].size(in, kN, 76), plain[m])
          << implementation->name << " " << codecs::kMethodNames[m];
    uint8_t none = 0;
    EXPECT_EQ(implementation->passes[codecs::kDecodeBase64].write(in, kN, 0, &none, 0), &none)
        << implementation->name;
    std::printf("largest count: %s ran\n", implementation->name);
  }
  munmap(base, span);
}

// Long texts: the size pass counts in byte-wide lanes and sums them every
// so often, which only long runs of bytes outside the alphabet can overflow.
TEST_P(FastPaths, Base64LongTexts) {
  std::mt19937 rng(5);
  const std::string alphabet(codecs::kBase64Alphabet);
  for (const size_t n : {size_t{9000}, size_t{40000}, size_t{70001}}) {
    const std::string junk(n, '\n');
    std::string mostlyJunk = junk;
    for (size_t at = 0; at < n; at += 1 + rng() % 97)
      mostlyJunk[at] = alphabet[rng() % 64];
    for (const std::string &text :
         {junk, mostlyJunk, mostlyJunk + "=", junk + "QUJD", PlainEncoding(RandomBytes(rng, n), 76),
          PlainEncoding(RandomBytes(rng, n), 0)}) {
      if (!ExpectSame(DecodeBase64(), text))
        return;
    }
  }
}

// The bytes that URL component decoding treats apart: "%", hexadecimal
// digits of both cases, and others.
const std::string kURLDecodeBytes = "%%%%0123456789abcdefABCDEFxyz-._~+ \x80\xFF";

// Every length through several blocks: data with and without bytes to
// escape, and texts with escapes, short escapes at the end and "%%".
TEST_P(FastPaths, URLComponentEveryLength) {
  std::mt19937 rng(11);
  for (size_t n = 0; n <= kSweep; ++n) {
    const std::string data = RandomBytes(rng, n);
    const std::string literals = RandomFrom(rng, "abcXYZ019-._", n);
    for (const std::string &d : {data, literals}) {
      if (!ExpectSame(EncodeURLComponent(), d) ||
          !ExpectSame(DecodeURLComponent(), PlainResult(EncodeURLComponent(), d)))
        return;
    }
    const std::string text = RandomFrom(rng, kURLDecodeBytes, n);
    if (!ExpectSame(DecodeURLComponent(), text) || !ExpectSame(DecodeURLComponent(), text + "%") ||
        !ExpectSame(DecodeURLComponent(), text + "%4"))
      return;
  }
}

// Every byte value at every offset of a few blocks: among literals for the
// encoder; for the decoder, in a text of literals and escapes, so that a "%"
// stands at every position of a block, just before its end and with its
// digits in the next block, and every other byte stands where digits go.
TEST_P(FastPaths, URLComponentEveryByteAtEveryOffset) {
  std::mt19937 rng(12);
  const std::string literals = RandomFrom(rng, "abcXYZ019-._", 3 * 64);
  std::string text = RandomFrom(rng, "abcXYZ019-._", 3 * 64);
  for (size_t at = 5; at + 3 < text.size(); at += 11)
    text.replace(at, 3, "%4a");
  for (size_t at = 0; at < 3 * 64; ++at) {
    for (int b = 0; b < 256; ++b) {
      std::string data = literals;
      data[at] = static_cast<char>(b);
      if (!ExpectSame(EncodeURLComponent(), data))
        return;
      std::string changed = text;
      changed[at] = static_cast<char>(b);
      if (!ExpectSame(DecodeURLComponent(), changed))
        return;
    }
  }
}

// Seeded random inputs, long ones among them: the size passes count in
// byte-wide lanes that are summed every so often.
TEST_P(FastPaths, URLComponentRandomAndLongInputs) {
  std::mt19937 rng(13);
  for (int round = 0; round < 2000; ++round) {
    const size_t n = rng() % 1500;
    const std::string data = rng() % 2 ? RandomBytes(rng, n) : RandomFrom(rng, "ab %~\xC3\xA9", n);
    if (!ExpectSame(EncodeURLComponent(), data) ||
        !ExpectSame(DecodeURLComponent(), PlainResult(EncodeURLComponent(), data)) ||
        !ExpectSame(DecodeURLComponent(), RandomFrom(rng, kURLDecodeBytes, n)))
      return;
  }
  for (const size_t n : {size_t{9000}, size_t{40000}, size_t{70001}}) {
    for (const std::string &data :
         {std::string(n, '\x80'), std::string(n, 'a'), RandomBytes(rng, n), std::string(n, '%')}) {
      if (!ExpectSame(EncodeURLComponent(), data) || !ExpectSame(DecodeURLComponent(), data) ||
          !ExpectSame(DecodeURLComponent(), PlainResult(EncodeURLComponent(), data)))
        return;
    }
  }
}

// The bytes that the quoted-printable rules treat apart: the encoder's
// literals, "=", ".", SP, TAB, CR, LF and bytes to escape; the decoder's
// "=", digits of both cases, SP, TAB, CR and LF.
const std::string kQPEncodeBytes = std::string("abcdefghijk XYZ019 =.\t\r\n\r\n\x80\xFF") + '\0';
const std::string kQPDecodeBytes = "==abcxyz0189ABCDEFabcdef  \t\r\n\r\n.";

// English-like text: words, spaces, CR LF, "." and bytes to escape.
std::string TextLike(std::mt19937 &rng, size_t n) {
  std::string s;
  while (s.size() < n) {
    const uint32_t p = rng() % 100;
    if (p < 70)
      s += static_cast<char>('a' + rng() % 26);
    else if (p < 86)
      s += ' ';
    else if (p < 90)
      s += "\r\n";
    else if (p < 93)
      s += '.';
    else if (p < 96)
      s += static_cast<char>(0x80 + rng() % 128);
    else
      s += kQPEncodeBytes[rng() % kQPEncodeBytes.size()];
  }
  s.resize(n);
  return s;
}

// Every length through several blocks: random bytes, text, texts that the
// decoder treats apart, and the encodings of them all.
TEST_P(FastPaths, QuotedPrintableEveryLength) {
  std::mt19937 rng(21);
  for (size_t n = 0; n <= kSweep; ++n) {
    for (const std::string &data : {RandomBytes(rng, n), TextLike(rng, n),
                                    RandomFrom(rng, kQPEncodeBytes, n), std::string(n, 'a')}) {
      if (!ExpectSame(EncodeQuotedPrintable(), data) ||
          !ExpectSame(DecodeQuotedPrintable(), PlainResult(EncodeQuotedPrintable(), data)))
        return;
    }
    if (!ExpectSame(DecodeQuotedPrintable(), RandomFrom(rng, kQPDecodeBytes, n)))
      return;
  }
}

// Lines around every column: a run of k literals, then each kind of byte
// after it, so that literal runs, groups of 8 and escapes meet the line's
// end (column 68 for escapes, 75 for literals) at every offset of a vector.
TEST_P(FastPaths, QuotedPrintableEveryColumn) {
  const std::vector<std::string> tails = {"x",
                                          ".",
                                          "\x80",
                                          "==",
                                          " \r\n",
                                          "\r\n",
                                          " x",
                                          "\t\t",
                                          "\ry",
                                          "\n",
                                          "......",
                                          "a.a.a.a.",
                                          "\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8"};
  for (size_t k = 0; k <= 160; ++k) {
    for (const std::string &tail : tails) {
      for (const std::string &after : {std::string(), std::string(40, 'q'), std::string(40, '.')}) {
        std::string data(k, 'a');
        data += tail;
        data += after;
        if (!ExpectSame(EncodeQuotedPrintable(), data) ||
            !ExpectSame(DecodeQuotedPrintable(), PlainResult(EncodeQuotedPrintable(), data)))
          return;
      }
    }
  }
}

// Runs of SP and TAB at every column and of every length up to a block and
// more, before CR LF, a lone LF, the end of the input and a literal: only
// the last of a run before a line end is escaped, so the run's last byte
// decides its width, whichever vector it falls in.
TEST_P(FastPaths, QuotedPrintableRunsOfSpaces) {
  for (size_t k = 0; k <= 90; ++k)
    for (size_t run = 1; run <= 20; ++run)
      for (const char *end : {"\r\n", "\r\nabc", "\n", "", "x"})
        for (const char space : {' ', '\t'}) {
          const std::string data = std::string(k, 'a') + std::string(run, space) + end;
          if (!ExpectSame(EncodeQuotedPrintable(), data) ||
              !ExpectSame(DecodeQuotedPrintable(), PlainResult(EncodeQuotedPrintable(), data)))
            return;
        }
}

// Lines one after another, from every offset of two blocks of 32: lines of
// encoded width 66 to 80 with an escape at column 63 to 70 (or none), so
// that soft breaks fall just before the line's CR LF and the next line
// starts at every place of a block; ended by CR LF, SP CR LF, TAB TAB CR LF
// or a lone LF; and lines of escapes alone, so that a block holds a line's
// end and more than a line's room behind it.
TEST_P(FastPaths, QuotedPrintableLineEnds) {
  std::vector<std::string> lines;
  for (int width = 66; width <= 80; ++width)
    for (int escapeAt = 63; escapeAt <= 71; ++escapeAt)
      for (const char *end : {"\r\n", " \r\n", "\t\t\r\n", "\n"}) {
        std::string line;
        if (escapeAt + 3 <= width)
          line = std::string(escapeAt, 'a') + "\xE9" + std::string(width - escapeAt - 3, 'b');
        else
          line = std::string(width, 'c');
        lines.push_back(line + end);
      }
  for (size_t k = 1; k <= 40; ++k)
    lines.push_back(std::string(k, '\x80') + "\r\n");
  std::mt19937 rng(24);
  std::shuffle(lines.begin(), lines.end(), rng);
  std::string text;
  for (const std::string &line : lines)
    text += line;
  for (size_t shift = 0; shift <= 64; ++shift) {
    const std::string data = std::string(shift, 'p') + text;
    if (!ExpectSame(EncodeQuotedPrintable(), data) ||
        !ExpectSame(DecodeQuotedPrintable(), PlainResult(EncodeQuotedPrintable(), data)))
      return;
  }
}

// Every byte value at every offset of a few blocks: in text for the
// encoder; for the decoder, in an encoding with escapes, soft line breaks
// and spaces, so that every byte stands at every place of a run, of an
// escape and of a soft line break.
TEST_P(FastPaths, QuotedPrintableEveryByteAtEveryOffset) {
  std::mt19937 rng(22);
  const std::string text = TextLike(rng, 3 * 64);
  const std::string encoded =
      PlainResult(EncodeQuotedPrintable(), TextLike(rng, 3 * 64) + std::string(90, 'z'));
  for (size_t at = 0; at < 3 * 64; ++at) {
    for (int b = 0; b < 256; ++b) {
      std::string data = text;
      data[at] = static_cast<char>(b);
      if (!ExpectSame(EncodeQuotedPrintable(), data))
        return;
      std::string changed = encoded;
      changed[at] = static_cast<char>(b);
      if (!ExpectSame(DecodeQuotedPrintable(), changed))
        return;
    }
  }
}

// Seeded random inputs, long ones among them.
TEST_P(FastPaths, QuotedPrintableRandomAndLongInputs) {
  std::mt19937 rng(23);
  for (int round = 0; round < 2000; ++round) {
    const size_t n = rng() % 1500;
    const std::string data = rng() % 2 ? RandomBytes(rng, n) : TextLike(rng, n);
    if (!ExpectSame(EncodeQuotedPrintable(), data) ||
        !ExpectSame(DecodeQuotedPrintable(), PlainResult(EncodeQuotedPrintable(), data)) ||
        !ExpectSame(DecodeQuotedPrintable(), RandomFrom(rng, kQPDecodeBytes, n)))
      return;
  }
  for (const size_t n : {size_t{9000}, size_t{70001}}) {
    for (const std::string &data :
         {RandomBytes(rng, n), TextLike(rng, n), std::string(n, ' '), std::string(n, '=')}) {
      if (!ExpectSame(EncodeQuotedPrintable(), data) ||
          !ExpectSame(DecodeQuotedPrintable(), data) ||
          !ExpectSame(DecodeQuotedPrintable(), PlainResult(EncodeQuotedPrintable(), data)))
        return;
    }
  }
}

// Short inputs of the escaping codecs, every length up to two of the
// widest blocks (64 bytes) and a vector more, each flush against the
// unreadable page before it and against the one behind it, with the result
// at its exact size against the same page: the kernels take the last bytes
// (here all of them) in blocks on the stack, and neither the copy in nor
// the copy out may reach outside. Each kind of text also ends in the bytes
// whose meaning the input's end decides (SP, TAB, CR, "=", "%" last or
// next to last).
TEST_P(FastPaths, EscapingCodecsShortInputsAgainstBothPages) {
  std::mt19937 rng(31);
  const char *const ends[] = {" ", "\t", "\r", "=", "=4", "= ", " \r\n", "=\r\n", "%", "%4", "%%"};
  for (size_t n = 0; n <= 2 * 64 + 32; ++n) {
    std::vector<std::string> qpData = {RandomBytes(rng, n), TextLike(rng, n),
                                       RandomFrom(rng, kQPEncodeBytes, n)};
    std::vector<std::string> qpTexts = {RandomFrom(rng, kQPDecodeBytes, n)};
    std::vector<std::string> urlData = {RandomBytes(rng, n), RandomFrom(rng, "abcXYZ019-._", n)};
    std::vector<std::string> urlTexts = {RandomFrom(rng, kURLDecodeBytes, n)};
    for (const char *end : ends) {
      const size_t k = std::strlen(end);
      if (k > n)
        continue;
      for (std::vector<std::string> *kind : {&qpData, &qpTexts, &urlTexts}) {
        std::string s = kind->front();
        s.replace(n - k, k, end);
        kind->push_back(s);
      }
    }
    for (const Flush flush : {Flush::kBefore, Flush::kBehind}) {
      for (const std::string &d : qpData)
        if (!ExpectSame(EncodeQuotedPrintable(), d, 0, flush) ||
            !ExpectSame(DecodeQuotedPrintable(), PlainResult(EncodeQuotedPrintable(), d), 0, flush))
          return;
      for (const std::string &t : qpTexts)
        if (!ExpectSame(DecodeQuotedPrintable(), t, 0, flush))
          return;
      for (const std::string &d : urlData)
        if (!ExpectSame(EncodeURLComponent(), d, 0, flush) ||
            !ExpectSame(DecodeURLComponent(), PlainResult(EncodeURLComponent(), d), 0, flush))
          return;
      for (const std::string &t : urlTexts)
        if (!ExpectSame(DecodeURLComponent(), t, 0, flush))
          return;
    }
  }
}

// Seeded random inputs: data of random lengths and widths, and encodings
// with line breaks, spaces, "=" and other bytes thrown in.
TEST_P(FastPaths, Base64RandomInputs) {
  std::mt19937 rng(3);
  const std::string extra = "\r\n\r\n \t=-.!\x80\xFF";
  for (int round = 0; round < 3000; ++round) {
    const size_t n = rng() % 1200;
    const int32_t lineWrap = static_cast<int32_t>(rng() % 3 == 0 ? 0 : rng() % 160) - 8;
    const std::string data = RandomBytes(rng, n);
    if (!ExpectSame(EncodeBase64(), data, lineWrap))
      return;
    std::string text = PlainEncoding(data, lineWrap);
    const size_t changes = rng() % 8;
    for (size_t k = 0; k < changes && !text.empty(); ++k) {
      const size_t at = rng() % text.size();
      if (rng() % 2)
        text.insert(at, 1, extra[rng() % extra.size()]);
      else
        text[at] = extra[rng() % extra.size()];
    }
    if (!ExpectSame(DecodeBase64(), text))
      return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Implementations, FastPaths, testing::ValuesIn(ImplementationsUnderTest()),
    [](const testing::TestParamInfo<const codecs::Implementation *> &implementation) {
      // A test name holds letters, digits and '_' only.
      std::string name = implementation.param->name;
      for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return name;
    });

} // namespace
