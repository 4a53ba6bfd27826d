// quoted_printable_fuzz.cpp: EncodeQuotedPrintable and DecodeQuotedPrintable
// under libFuzzer.
//
// The input is both the bytes to encode and a text to decode. The passes of
// every implementation must count exactly what they write and agree with the
// plain passes; the encoding must decode back to the input and keep to the
// format (printable ASCII, escapes in uppercase, "=" only in escapes and soft
// line breaks, no "." and no lone CR or LF, no line over 76 characters, none
// ending in a space or tab); decoding any text must give at most its own
// length. Through the frame the methods must give the same bytes and
// round-trip as well.
#include "fuzz/fuzz_harness.h"
#include "tests/support/text.h"

namespace {

using namespace velkfuzz;

const Method kEncode = MethodOf(codecs::kEncodeQuotedPrintable);
const Method kDecode = MethodOf(codecs::kDecodeQuotedPrintable);

// Checks that an encoding keeps to the format, line by line.
void CheckShape(std::string_view text, std::string_view) {
  size_t lineStart = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    if (end || text[i] == '\r') {
      Require(end || (i + 1 < text.size() && text[i + 1] == '\n'), "QP: a lone CR in the encoding");
      const std::string_view line = text.substr(lineStart, i - lineStart);
      if (line.size() > 76)
        Fail("QP: a line of " + std::to_string(line.size()) + " characters");
      Require(line.empty() || (line.back() != ' ' && line.back() != '\t'),
              "QP: a line ends in a space or tab");
      for (size_t j = 0; j < line.size(); ++j) {
        const char c = line[j];
        Require(c == ' ' || c == '\t' || (c >= 0x21 && c <= 0x7E), "QP: a byte not printable");
        Require(c != '.', "QP: a literal \".\"");
        if (c == '=') {
          // A soft line break ends the line; an escape is two uppercase digits.
          const bool soft = j + 1 == line.size() && !end;
          Require(soft || (j + 2 < line.size() && velkcases::IsUpperHexDigit(line[j + 1]) &&
                           velkcases::IsUpperHexDigit(line[j + 2])),
                  "QP: an \"=\" that is no escape and no soft line break");
          j += soft ? 0 : 2;
        }
      }
      lineStart = i + 2;
      ++i;
      continue;
    }
    Require(text[i] != '\n', "QP: a lone LF in the encoding");
  }
}

const Pair kPair = {"QP", kEncode, kDecode, CheckShape};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size <= kMaxInput)
    FuzzPair(kPair, std::string_view(reinterpret_cast<const char *>(data), size));
  return 0;
}
