// url_component_test.cpp: codec-level tests of EncodeURLComponent and
// DecodeURLComponent, calling the size and write passes directly.
//
// Every run goes through RunPasses: the input sits in a heap buffer of exactly
// n bytes and the result in one of exactly size bytes, so an over-read or
// over-write shows under AddressSanitizer; the result buffer is filled with a
// poison byte first, and each codec call is made with two different poisons,
// which must give the same bytes (every byte of the result is written).
// The write pass must end at exactly out + size.
#include "codecs/url_component.h"
#include "tests/support/run_passes.h"
#include "tests/support/text.h"
#include "tests/support/url_component_cases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

typedef codecs::PassPair Passes;

const Passes kEncode = {codecs::url_component::EncodedSize, codecs::url_component::EncodeWrite};
const Passes kDecode = {codecs::url_component::DecodedSize, codecs::url_component::DecodeWrite};

// The passes run by RunPasses, whose failures fail the test.
std::string RunPasses(const Passes &passes, const std::string &input, uint8_t poison,
                      int32_t lineWrap = 0) {
  const velkpasses::PassRun run = velkpasses::RunPasses(passes, input, lineWrap, poison);
  EXPECT_TRUE(run.ok) << run.error;
  return run.ok ? run.bytes : "<" + run.error + ">";
}

// RunPasses with poisons 0x00 and 0xFF, which must agree.
std::string RunBoth(const Passes &passes, const std::string &input, int32_t lineWrap = 0) {
  std::string zeros = RunPasses(passes, input, 0x00, lineWrap);
  const std::string ones = RunPasses(passes, input, 0xFF, lineWrap);
  EXPECT_EQ(zeros, ones) << "result depends on the buffer's prior contents";
  return zeros;
}

std::string Encode(const std::string &s) {
  return RunBoth(kEncode, s);
}
std::string Decode(const std::string &s) {
  return RunBoth(kDecode, s);
}

// ---- Independent references, written from the rules in plain words ----

bool RefIsLiteral(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
         b == '.' || b == '_';
}

// Value of a hexadecimal digit of either case, -1 for any other byte.
int RefHex(unsigned char c) {
  const char *lower = "0123456789abcdef";
  const char *upper = "0123456789ABCDEF";
  for (int v = 0; v < 16; ++v)
    if (c == static_cast<unsigned char>(lower[v]) || c == static_cast<unsigned char>(upper[v]))
      return v;
  return -1;
}

std::string RefEncode(const std::string &s) {
  const char *digits = "0123456789ABCDEF";
  std::string r;
  for (char c : s) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (RefIsLiteral(b)) {
      r += static_cast<char>(b);
    } else {
      r += '%';
      r += digits[b / 16];
      r += digits[b % 16];
    }
  }
  return r;
}

// The decoder's rules plus this module's two open choices: a high digit that
// is no hex digit yields "%"; a "%" with fewer than two bytes after it is
// copied like any other byte.
std::string RefDecode(const std::string &s) {
  std::string r;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int h = RefHex(static_cast<unsigned char>(s[i + 1]));
      const int l = RefHex(static_cast<unsigned char>(s[i + 2]));
      if (h < 0)
        r += '%';
      else
        r += static_cast<char>(16 * h + (l < 0 ? 0 : l));
      i += 3;
    } else {
      r += s[i];
      i += 1;
    }
  }
  return r;
}

// The encoder's output grammar: literal bytes, and "%XX" with uppercase hex
// digits standing for a byte that is not literal.
::testing::AssertionResult IsEncoderOutput(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (RefIsLiteral(b)) {
      ++i;
      continue;
    }
    if (b != '%' || i + 2 >= s.size() || !velkcases::IsUpperHexDigit(s[i + 1]) ||
        !velkcases::IsUpperHexDigit(s[i + 2]))
      return ::testing::AssertionFailure() << "bad byte or escape at offset " << i;
    const int value = 16 * RefHex(static_cast<unsigned char>(s[i + 1])) +
                      RefHex(static_cast<unsigned char>(s[i + 2]));
    if (RefIsLiteral(static_cast<unsigned char>(value)))
      return ::testing::AssertionFailure() << "literal byte escaped at offset " << i;
    i += 3;
  }
  return ::testing::AssertionSuccess();
}

std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b)
    s += static_cast<char>(b);
  return s;
}

// ---- Encoder ----

// The edge cases of EncodeURLComponent.
TEST(URLComponentEncode, EdgeCases) {
  for (const velkcases::URLComponentCase &row : velkcases::URLComponentEncodeCases()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Encode(row.input), row.expected);
    EXPECT_EQ(Decode(row.expected), row.input);
  }
  EXPECT_EQ(Encode("Hello, World!").size(), 19u);
}

// Each byte value by itself: literal bytes kept, all others "%XX" uppercase.
TEST(URLComponentEncode, EverySingleByte) {
  int kept = 0;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string in(1, static_cast<char>(b));
    const std::string out = Encode(in);
    if (RefIsLiteral(static_cast<unsigned char>(b))) {
      EXPECT_EQ(out, in);
      ++kept;
    } else {
      const char *digits = "0123456789ABCDEF";
      EXPECT_EQ(out, (std::string{'%', digits[b >> 4], digits[b & 15]}));
    }
  }
  EXPECT_EQ(kept, 65);
}

// The 256 byte values in order give 638 bytes, 65 kept and 191 escaped, and
// decode back to themselves.
TEST(URLComponentEncode, AllByteValuesRoundTrip) {
  const std::string in = AllBytes();
  const std::string out = Encode(in);
  EXPECT_EQ(out.size(), 638u);
  EXPECT_EQ(out, RefEncode(in));
  size_t escapes = 0;
  for (char c : out)
    escapes += c == '%';
  EXPECT_EQ(escapes, 191u);
  EXPECT_EQ(out.size() - 3 * escapes, 65u);
  EXPECT_TRUE(IsEncoderOutput(out));
  EXPECT_EQ(Decode(out), in);
}

// ---- Decoder ----

// The edge cases of DecodeURLComponent.
TEST(URLComponentDecode, EdgeCases) {
  for (const velkcases::URLComponentCase &row : velkcases::URLComponentDecodeCases()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Decode(row.input), row.expected);
  }
}

// The open cases, decoded by this module's choices (url_component.h).
TEST(URLComponentDecode, OpenCaseChoices) {
  for (const velkcases::URLComponentCase &row : velkcases::URLComponentOpenCases()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Decode(row.input), row.expected);
  }
}

// Every escape "%" H L over all 65536 digit pairs yields the one byte of the
// rule: 16 * H + L, L adding nothing when no hex digit, "%" when H is none.
TEST(URLComponentDecode, EveryEscape) {
  for (int h = 0; h < 256; ++h) {
    for (int l = 0; l < 256; ++l) {
      const std::string in{'%', static_cast<char>(h), static_cast<char>(l)};
      const int hv = RefHex(static_cast<unsigned char>(h));
      const int lv = RefHex(static_cast<unsigned char>(l));
      const char expected = hv < 0 ? '%' : static_cast<char>(16 * hv + (lv < 0 ? 0 : lv));
      const std::string out = Decode(in);
      ASSERT_EQ(out, std::string(1, expected)) << "H=" << h << " L=" << l;
    }
  }
}

// Nothing past n is read: the same bytes cut at 1, 2 and 3 decode by the
// short-escape rule until both digits lie inside the input.
TEST(URLComponentDecode, ReadsOnlyNBytes) {
  const uint8_t text[] = {'%', '4', '1'};
  const char *expected[] = {"", "%", "%4", "A"};
  for (uint32_t n = 0; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> in(text, text + n); // exactly n bytes
    const int64_t size = codecs::url_component::DecodedSize(in.data(), n, 0);
    std::vector<uint8_t> out(static_cast<size_t>(size), 0xA5);
    uint8_t *end = codecs::url_component::DecodeWrite(in.data(), n, 0, out.data(),
                                                      static_cast<uint32_t>(size));
    EXPECT_EQ(end, out.data() + size);
    EXPECT_EQ(std::string(out.begin(), out.end()), expected[n]);
  }
}

// Every input of up to 6 bytes over a small alphabet rich in "%" and digits
// decodes as the reference does; this walks every placement of "%" near the
// end of the input.
TEST(URLComponentDecode, ExhaustiveShortInputs) {
  const std::string alphabet = "%4aG1";
  for (size_t len = 0; len <= 6; ++len) {
    size_t total = 1;
    for (size_t k = 0; k < len; ++k)
      total *= alphabet.size();
    for (size_t code = 0; code < total; ++code) {
      std::string in;
      for (size_t k = 0, c = code; k < len; ++k, c /= alphabet.size())
        in += alphabet[c % alphabet.size()];
      ASSERT_EQ(Decode(in), RefDecode(in)) << "input \"" << in << "\"";
    }
  }
}

// ---- Both directions ----

// lineWrap is ignored by all four passes.
TEST(URLComponent, LineWrapIgnored) {
  const std::string in = "a b~%41\xFF" + AllBytes();
  const std::string encoded = RunBoth(kEncode, in, 0);
  const std::string decoded = RunBoth(kDecode, encoded, 0);
  for (int32_t lineWrap : {-1, 1, 4, 76, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(lineWrap);
    EXPECT_EQ(RunBoth(kEncode, in, lineWrap), encoded);
    EXPECT_EQ(RunBoth(kDecode, encoded, lineWrap), decoded);
    EXPECT_EQ(RunBoth(kDecode, "%G4%2%4"s, lineWrap), RefDecode("%G4%2%4"));
  }
  EXPECT_EQ(decoded, in);
}

// Seeded random inputs of several shapes: uniform bytes; bytes dense in "%"
// and hex digits; and either shape with "%" forced at the first and last
// three positions. For each: the size pass equals the bytes written and every
// byte is written (checked inside Run), both directions match the references,
// the encoder keeps its grammar, the decoder's size is at most n, and
// decode(encode(x)) == x.
TEST(URLComponent, RandomProperties) {
  const std::string dense = "%%%%%%0123456789abcdefABCDEFgGxZ+~ ";
  for (uint32_t trial = 0; trial < 3000; ++trial) {
    std::mt19937 rng(0x5EED0000u + trial);
    const uint32_t shape = trial % 4;
    const size_t len = trial < 1000 ? trial % 40 : rng() % (trial < 2900 ? 300 : 5000);
    std::string in(len, '\0');
    for (size_t k = 0; k < len; ++k) {
      if (shape % 2 == 0)
        in[k] = static_cast<char>(rng() & 0xFF);
      else
        in[k] = dense[rng() % dense.size()];
    }
    if (shape >= 2) {
      for (size_t k = 0; k < len && k < 3; ++k) {
        if (rng() % 2)
          in[k] = '%';
        if (rng() % 2)
          in[len - 1 - k] = '%';
      }
    }
    SCOPED_TRACE("trial " + std::to_string(trial) + ", length " + std::to_string(len));

    const std::string encoded = Encode(in);
    ASSERT_EQ(encoded, RefEncode(in));
    ASSERT_TRUE(IsEncoderOutput(encoded));
    ASSERT_EQ(Decode(encoded), in);

    const std::string decoded = Decode(in);
    ASSERT_EQ(decoded, RefDecode(in));
    ASSERT_LE(decoded.size(), in.size());
    ASSERT_EQ((in.size() - decoded.size()) % 2, 0u);
  }
}

// A large input round-trips and keeps the size/write contract.
TEST(URLComponent, LargeRoundTrip) {
  std::mt19937 rng(0xC0DEC);
  std::string in(1 << 20, '\0');
  for (char &c : in)
    c = static_cast<char>(rng() & 0xFF);
  const std::string encoded = Encode(in);
  EXPECT_TRUE(IsEncoderOutput(encoded));
  EXPECT_EQ(Decode(encoded), in);
}

} // namespace
