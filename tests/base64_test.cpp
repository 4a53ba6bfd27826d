// base64_test.cpp: EncodeBase64 and DecodeBase64 through the module: the
// format's edge cases as tables, malformed text and its fixed reading, and
// round trips of random data over many line widths.
#include <random>
#include <string>
#include <vector>

#include "tests/module_fixture.h"

namespace velktest {
namespace {

struct EncodeCase {
  const char *name;
  std::string input;
  int64_t lineWrap;
  std::string expected;
};

std::string Repeat(const std::string &s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += s;
  return out;
}

TEST_F(ModuleTest, EncodeBase64Cases) {
  LoadModule();
  const std::string ten = "ABCDEFGHIJ";
  const std::string line76 = Repeat("QUJD", 19); // 57 bytes of "ABC" encode to 76 characters
  const std::vector<EncodeCase> cases = {
      {"empty", "", 76, ""},
      {"one byte pads twice", "A", 76, "QQ=="},
      {"two bytes pad once", "AB", 76, "QUI="},
      {"three bytes, no pad", "ABC", 76, "QUJD"},
      {"four bytes", "ABCD", 76, "QUJDRA=="},
      {"every bit", std::string("\x00\xff\x10\x83", 4), 76, "AP8Qgw=="},
      {"54 bytes: 72 characters, no break", Repeat("ABC", 18), 76, Repeat("QUJD", 18)},
      {"57 bytes: one full line ends in CR LF", Repeat("ABC", 19), 76, line76 + "\r\n"},
      {"55 bytes", Repeat("ABC", 18) + "A", 76, Repeat("QUJD", 18) + "QQ==\r\n"},
      {"58 bytes: no CR LF at the end", Repeat("ABC", 19) + "A", 76, line76 + "\r\nQQ=="},
      {"114 bytes: two full lines", Repeat("ABC", 38), 76, line76 + "\r\n" + line76 + "\r\n"},
      {"lineWrap 0", ten, 0, "QUJDREVGR0hJSg=="},
      {"lineWrap 1", ten, 1, "QUJDREVGR0hJSg=="},
      {"lineWrap 3", ten, 3, "QUJDREVGR0hJSg=="},
      {"lineWrap -1", ten, -1, "QUJDREVGR0hJSg=="},
      {"lineWrap -4", ten, -4, "QUJDREVGR0hJSg=="},
      {"lineWrap -8", ten, -8, "QUJDREVGR0hJSg=="},
      {"lineWrap 2^31-1", ten, 2147483647, "QUJDREVGR0hJSg=="},
      {"lineWrap 4", ten, 4, "QUJD\r\nREVG\r\nR0hJ\r\nSg==\r\n"},
      {"lineWrap 5", ten, 5, "QUJD\r\nREVG\r\nR0hJ\r\nSg==\r\n"},
      {"lineWrap 7", ten, 7, "QUJD\r\nREVG\r\nR0hJ\r\nSg==\r\n"},
      {"lineWrap 8", ten, 8, "QUJDREVG\r\nR0hJSg==\r\n"},
      {"lineWrap 12: short last line", ten, 12, "QUJDREVGR0hJ\r\nSg=="},
      {"lineWrap 16: the one line is full", ten, 16, "QUJDREVGR0hJSg==\r\n"},
      {"lineWrap 79 acts as 76", Repeat("ABC", 19), 79, line76 + "\r\n"},
  };
  for (const EncodeCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = Call("EncodeBase64", c.input, static_cast<Word>(c.lineWrap));
    EXPECT_EQ(out.bytes, c.expected);
    EXPECT_EQ(out.encoding, std::optional<uint32_t>(0x0600));
    EXPECT_EQ(out.byteBehind, std::optional<uint8_t>(0));
    // Every encoding decodes back to its input, line breaks and all.
    EXPECT_EQ(Call("DecodeBase64", out.bytes).bytes, c.input);
  }
}

struct DecodeCase {
  const char *name;
  std::string input;
  std::string expected;
};

TEST_F(ModuleTest, DecodeBase64Cases) {
  LoadModule();
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b)
    high.push_back(static_cast<char>(b));
  const std::vector<DecodeCase> cases = {
      {"empty", "", ""},
      {"one quad", "QUJD", "ABC"},
      {"pad kept", "QUI=", "AB"},
      {"pad missing", "QUI", "AB"},
      {"two pads", "QQ==", "A"},
      {"one pad of two", "QQ=", "A"},
      {"no pads", "QQ", "A"},
      {"short last quad of two", "QUJDRA", "ABCD"},
      {"short last quad of three", "QUJDREU", "ABCDE"},
      // A single leftover character yields nothing.
      {"single character", "Q", ""},
      {"single leftover after a quad", "QUJDR", "ABC"},
      // Bytes outside the alphabet are skipped wherever they stand.
      {"space and CR LF", "QU JD\r\nRA==", "ABCD"},
      {"URL-safe characters are no alphabet", "QUJD-_", "ABC"},
      {"NUL byte", std::string("Q\0UJD", 5), "ABC"},
      {"high bytes", "Q" + high + "UJD", "ABC"},
      // Nothing after the first "=" counts, alphabet characters included.
      {"text after padding", "QQ==QUJD", "A"},
      {"quad then pads then more", "QUJD====RA==", "ABC"},
      {"pad inside a quad", "QUJ=D", "AB"},
      {"pad after two", "QU=JD", "A"},
      {"pad first", "=QUJD", ""},
      {"pads only", "====", ""},
      // The unused low bits of a short quad are dropped unseen.
      {"leftover bits", "QR==", "A"},
      {"line width 8 text", "QUJDREVG\r\nR0hJSg==\r\n", "ABCDEFGHIJ"},
  };
  for (const DecodeCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = Call("DecodeBase64", c.input);
    EXPECT_EQ(out.bytes, c.expected);
    EXPECT_TRUE(Problems(out).empty()) << testing::PrintToString(Problems(out));
  }
}

// Random data of lengths around every group and line boundary, over many
// line widths: lines hold exactly the line width, end in CR LF, and decode
// back to the input.
TEST_F(ModuleTest, Base64RoundTripsOverLineWidths) {
  LoadModule();
  std::mt19937 rng(20261222);
  const int64_t widths[] = {0, 3, 4, 5, 8, 12, 16, 20, 64, 72, 76, 77, 79, 80, 1000, -1, -76};
  for (int length = 0; length <= 200; ++length) {
    std::string data(static_cast<size_t>(length), '\0');
    for (char &c : data)
      c = static_cast<char>(rng());
    for (int64_t lineWrap : widths) {
      SCOPED_TRACE("length " + std::to_string(length) + " lineWrap " + std::to_string(lineWrap));
      const std::string text = Call("EncodeBase64", data, static_cast<Word>(lineWrap)).bytes;
      const int64_t width = lineWrap & ~int64_t{3};
      size_t start = 0;
      while (start < text.size()) {
        size_t end = width > 0 ? text.find("\r\n", start) : std::string::npos;
        const size_t lineLength = (end == std::string::npos ? text.size() : end) - start;
        if (end != std::string::npos) {
          ASSERT_EQ(lineLength, static_cast<size_t>(width));
        } else if (width > 0) {
          ASSERT_LT(lineLength, static_cast<size_t>(width));
        }
        start = end == std::string::npos ? text.size() : end + 2;
      }
      ASSERT_EQ(Call("DecodeBase64", text).bytes, data);
    }
  }
}

} // namespace
} // namespace velktest
