// base64_test.cpp: EncodeBase64 and DecodeBase64 through the module: the
// format's edge cases (tests/support/base64_cases.h), malformed text and its
// fixed reading, and round trips of random data over many line widths.
#include <random>
#include <string>
#include <vector>

#include "tests/module_fixture.h"
#include "tests/support/base64_cases.h"

namespace velktest {
namespace {

TEST_F(ModuleTest, EncodeBase64Cases) {
  LoadModule();
  for (const velkcases::Base64EncodeCase &c : velkcases::Base64EncodeCases()) {
    SCOPED_TRACE(c.name);
    const Outcome out = Call("EncodeBase64", c.input, static_cast<Word>(c.lineWrap));
    EXPECT_EQ(out.bytes, c.expected);
    EXPECT_EQ(out.encoding, std::optional<uint32_t>(0x0600));
    EXPECT_EQ(out.byteBehind, std::optional<uint8_t>(0));
    // Every encoding decodes back to its input, line breaks and all.
    EXPECT_EQ(Call("DecodeBase64", out.bytes).bytes, c.input);
  }
}

TEST_F(ModuleTest, DecodeBase64Cases) {
  LoadModule();
  for (const velkcases::Base64DecodeCase &c : velkcases::Base64DecodeCases()) {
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
