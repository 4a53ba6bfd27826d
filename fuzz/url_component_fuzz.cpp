// url_component_fuzz.cpp: EncodeURLComponent and DecodeURLComponent under
// libFuzzer.
//
// The input is both the bytes to encode and a text to decode. The passes of
// every implementation must count exactly what they write and agree with the
// plain passes; the encoding must decode back to the input and hold only the
// 65 literal bytes and "%" with two uppercase digits, one byte or one escape
// per input byte; decoding any text must give at most its own length.
// Through the frame the methods must give the same bytes and round-trip as
// well.
#include "fuzz/fuzz_harness.h"
#include "tests/support/text.h"

namespace {

using namespace velkfuzz;

const Method kEncode = MethodOf(codecs::kEncodeURLComponent);
const Method kDecode = MethodOf(codecs::kDecodeURLComponent);

bool Literal(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Checks that an encoding is literal bytes and escapes, one per input byte.
void CheckShape(std::string_view text, std::string_view x) {
  const size_t inputBytes = x.size();
  size_t units = 0;
  for (size_t i = 0; i < text.size(); ++units) {
    if (Literal(text[i])) {
      ++i;
      continue;
    }
    Require(text[i] == '%' && i + 2 < text.size() && velkcases::IsUpperHexDigit(text[i + 1]) &&
                velkcases::IsUpperHexDigit(text[i + 2]),
            "URL: a byte that is no literal and starts no escape");
    i += 3;
  }
  Require(units == inputBytes, "URL: not one literal or escape per input byte");
}

const Pair kPair = {"URL", kEncode, kDecode, CheckShape};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size <= kMaxInput)
    FuzzPair(kPair, std::string_view(reinterpret_cast<const char *>(data), size));
  return 0;
}
