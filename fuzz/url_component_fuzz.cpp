// url_component_fuzz.cpp: EncodeURLComponent and DecodeURLComponent under
// libFuzzer.
//
// The input is both the bytes to encode and a text to decode. The plain
// passes must count exactly what they write; the encoding must decode back
// to the input and hold only the 65 literal bytes and "%" with two uppercase
// digits, one byte or one escape per input byte; decoding any text must give
// at most its own length. Through the frame the methods must agree with the
// plain passes and round-trip as well.
#include "codecs/url_component.h"
#include "fuzz/fuzz_harness.h"

namespace {

using namespace velkfuzz;

const Method kEncode = {"EncodeURLComponent", true, Behind::kUntouched};
const Method kDecode = {"DecodeURLComponent", false, Behind::kUntouched};

std::string Encoded(std::string_view x) {
  return Plain("URL encode", codecs::URLComponentEncodedSize, codecs::URLComponentEncodeWrite, x);
}

std::string Decoded(std::string_view text) {
  return Plain("URL decode", codecs::URLComponentDecodedSize, codecs::URLComponentDecodeWrite,
               text);
}

bool Literal(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool UpperHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Checks that an encoding is literal bytes and escapes, one per input byte.
void CheckShape(std::string_view text, size_t inputBytes) {
  size_t units = 0;
  for (size_t i = 0; i < text.size(); ++units) {
    if (Literal(text[i])) {
      ++i;
      continue;
    }
    Require(text[i] == '%' && i + 2 < text.size() && UpperHex(text[i + 1]) && UpperHex(text[i + 2]),
            "URL: a byte that is no literal and starts no escape");
    i += 3;
  }
  Require(units == inputBytes, "URL: not one literal or escape per input byte");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Image();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16)
    return 0;
  const std::string_view x(reinterpret_cast<const char *>(data), size);

  const std::string text = Encoded(x);
  CheckShape(text, x.size());
  Require(Decoded(text) == x, "URL: decode(encode(x)) != x");
  const std::string decoded = Decoded(x);
  Require(decoded.size() <= x.size(), "URL: a decoding longer than its text");

  Session session;
  Require(session.Call(kEncode, x) == text, "EncodeURLComponent differs from the plain passes");
  Require(session.Call(kDecode, text) == x, "DecodeURLComponent(EncodeURLComponent(x)) != x");
  Require(session.Call(kDecode, x) == decoded, "DecodeURLComponent differs from the plain passes");
  return 0;
}
