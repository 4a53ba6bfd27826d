// codec_method_test.cpp: the quoted-printable and URL component methods as
// the host calls them, on whichever build of the module the run loads: the
// codecs' edge-case tables (shared with the tests of the passes) and seeded
// random inputs, each result checked against the codec's plain passes
// compiled into this test, so a build for another machine must agree with
// them byte for byte.
#include <random>
#include <string>
#include <vector>

#include "codecs/implementations.h"
#include "tests/module_fixture.h"
#include "tests/support/quoted_printable_cases.h"
#include "tests/support/run_passes.h"
#include "tests/support/url_component_cases.h"

namespace velktest {
namespace {

constexpr uint32_t kASCII = 0x0600;

// A method's plain passes run here, on this machine: the expected result.
std::string Expected(const MethodInfo &m, const std::string &input, int32_t lineWrap = 76) {
  const velkpasses::PassRun run =
      velkpasses::RunPasses(codecs::kPlainImplementation.passes[m.method], input, lineWrap);
  EXPECT_TRUE(run.ok) << m.name << ": " << run.error;
  return run.bytes;
}

// The decoder of an encoder: registered right after it.
const MethodInfo &DecoderOf(const MethodInfo &encoder) {
  return AllMethods()[encoder.method + 1];
}

// The quoted-printable encoder's table: the text, tagged US-ASCII, that
// decodes back to the input, with every lock and hold given back.
TEST_F(ModuleTest, QuotedPrintableEncodeTable) {
  LoadModule();
  for (const velkcases::QuotedPrintableEncodeCase &row : velkcases::QuotedPrintableEncodeCases()) {
    SCOPED_TRACE(row.name);
    const Outcome out = Call("EncodeQuotedPrintable", row.input);
    EXPECT_EQ(out.bytes, row.expected);
    EXPECT_EQ(out.encoding, std::optional<uint32_t>(kASCII));
    EXPECT_TRUE(Problems(out).empty()) << testing::PrintToString(Problems(out));
    EXPECT_EQ(Call("DecodeQuotedPrintable", row.expected).bytes, row.input) << "round trip";
  }
}

// The quoted-printable decoder's table, malformed escapes included.
TEST_F(ModuleTest, QuotedPrintableDecodeTable) {
  LoadModule();
  for (const velkcases::QuotedPrintableCase &row : velkcases::QuotedPrintableDecodeCases()) {
    SCOPED_TRACE(row.name);
    const Outcome out = Call("DecodeQuotedPrintable", row.input);
    EXPECT_EQ(out.bytes, row.expected);
    EXPECT_TRUE(Problems(out).empty()) << testing::PrintToString(Problems(out));
  }
}

// The URL component encoder's table, each text decoding back to its input.
TEST_F(ModuleTest, URLComponentEncodeTable) {
  LoadModule();
  for (const velkcases::URLComponentCase &row : velkcases::URLComponentEncodeCases()) {
    SCOPED_TRACE(row.name);
    const Outcome out = Call("EncodeURLComponent", row.input);
    EXPECT_EQ(out.bytes, row.expected);
    EXPECT_EQ(out.encoding, std::optional<uint32_t>(kASCII));
    EXPECT_TRUE(Problems(out).empty()) << testing::PrintToString(Problems(out));
    EXPECT_EQ(Call("DecodeURLComponent", row.expected).bytes, row.input) << "round trip";
  }
}

// The URL component decoder's table and its open cases.
TEST_F(ModuleTest, URLComponentDecodeTables) {
  LoadModule();
  std::vector<velkcases::URLComponentCase> rows = velkcases::URLComponentDecodeCases();
  for (const velkcases::URLComponentCase &row : velkcases::URLComponentOpenCases())
    rows.push_back(row);
  for (const velkcases::URLComponentCase &row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome out = Call("DecodeURLComponent", row.input);
    EXPECT_EQ(out.bytes, row.expected);
    EXPECT_TRUE(Problems(out).empty()) << testing::PrintToString(Problems(out));
  }
}

// Seeded random inputs of every length up to 300 bytes, over alphabets rich
// in the bytes that the formats treat specially and over all byte values:
// each encoder's text and each decoder's bytes, for the random input itself
// and for the encoder's text, are what the passes give, and the text decodes
// back to the input. Base64 takes a line width that varies from row to row.
TEST_F(ModuleTest, RandomInputsAgreeWithThePasses) {
  LoadModule();
  std::mt19937 rng(20260105);
  const std::string alphabets[] = {
      std::string(" \t=.\r\n%+~aF4zG/", 15),
      "QUJDREVGR0hJSg==\r\n-_",
      "",
  };
  const int32_t widths[] = {76, 0, 4, 8, 19, 64, 80, -1};
  for (const MethodInfo &m : AllMethods()) {
    for (size_t length = 0; length <= 300; ++length) {
      const std::string &alphabet = alphabets[length % 3];
      std::string input(length, '\0');
      for (char &c : input)
        c = alphabet.empty() ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
      const int32_t lineWrap = widths[length % 8];
      SCOPED_TRACE(m.name + ", length " + std::to_string(length) + ", alphabet " +
                   std::to_string(length % 3));

      const bool wraps = m.extra == Extra::kLineWrap;
      const Outcome out = Call(
          m.name, input, wraps ? std::optional<Word>(static_cast<Word>(lineWrap)) : std::nullopt);
      ASSERT_EQ(out.bytes, Expected(m, input, lineWrap));
      ASSERT_TRUE(Problems(out).empty()) << testing::PrintToString(Problems(out));
      if (m.encoder) {
        ASSERT_EQ(Call(DecoderOf(m).name, out.bytes).bytes, input) << "round trip";
      }
    }
  }
}

// One input of 256 KiB of all byte values, through each pair of methods: the
// results span many pages of host memory and match the passes.
TEST_F(ModuleTest, LargeInputsAgreeWithThePasses) {
  LoadModule();
  std::mt19937 rng(7);
  std::string input(256 * 1024, '\0');
  for (char &c : input)
    c = static_cast<char>(rng());
  for (const MethodInfo &m : AllMethods()) {
    SCOPED_TRACE(m.name);
    const Outcome out = Call(m.name, input);
    EXPECT_TRUE(out.bytes == Expected(m, input)) << "result of " << out.bytes.size() << " bytes";
    if (m.encoder) {
      EXPECT_TRUE(Call(DecoderOf(m).name, out.bytes).bytes == input) << "round trip";
    }
  }
}

} // namespace
} // namespace velktest
