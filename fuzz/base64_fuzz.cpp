// base64_fuzz.cpp: EncodeBase64 and DecodeBase64 under libFuzzer.
//
// The input is both the bytes to encode and a text to decode. For a spread
// of line widths (the edges: negative, 0 to 3, 4, 76, the largest; and two
// read from the input itself) the passes of every implementation must count
// exactly what they write and agree with the plain passes, and decoding must
// give the input back. The encoding without line breaks, broken as other
// encoders break it (a width read from the input, any number of characters
// and not only multiples of 4, with CR LF or LF), must decode back to the
// input as well. Through the frame, for 76 and the input's own widths, the
// methods must give the same bytes, with lineWrap's upper 32 bits ignored,
// and round-trip as well. Encoded text must hold only alphabet characters,
// "=" and CR LF at the places of line breaks.
#include "codecs/byte_rules.h"
#include "fuzz/fuzz_harness.h"
#include "tests/support/base64_cases.h"

namespace {

using namespace velkfuzz;

const Method kEncode = MethodOf(codecs::kEncodeBase64);
const Method kDecode = MethodOf(codecs::kDecodeBase64);

std::string Encoded(std::string_view x, int32_t lineWrap) {
  return Passes(kEncode, x, lineWrap);
}

std::string Decoded(std::string_view text) {
  return Passes(kDecode, text);
}

// Checks the shape of an encoding at a line width: whole groups of four
// characters, "=" only at the very end, CR LF after each full line (the last
// one included) and nowhere else.
void CheckShape(std::string_view text, int32_t lineWrap) {
  const int32_t width = lineWrap & ~int32_t{3};
  auto at = [&] { return ", width " + std::to_string(width); };
  size_t column = 0, characters = 0;
  bool padded = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (width > 0 && column == static_cast<size_t>(width)) {
      if (c != '\r' || i + 1 == text.size() || text[i + 1] != '\n')
        Fail("Base64: no CR LF after a full line" + at());
      ++i;
      column = 0;
      continue;
    }
    if (codecs::kBase64Decode.value[c] == codecs::kBase64Invalid && c != '=')
      Fail("Base64: a byte outside the alphabet in the encoding" + at());
    if (padded && c != '=')
      Fail("Base64: a character after the padding" + at());
    padded = c == '=';
    ++column;
    ++characters;
  }
  if (width > 0 && column >= static_cast<size_t>(width))
    Fail("Base64: a full last line without CR LF" + at());
  if (characters % 4 != 0)
    Fail("Base64: a group of fewer than four characters" + at());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > kMaxInput)
    return 0;
  const std::string_view x(reinterpret_cast<const char *>(data), size);

  std::vector<int32_t> widths = {76, 0, 1, 3, 4, 5, 8, 12, -1, -4, -77, 2147483647, INT32_MIN};
  std::vector<int32_t> own;
  if (size >= 1)
    own.push_back(static_cast<int8_t>(data[0]));
  if (size >= 4)
    own.push_back(static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                       static_cast<uint32_t>(data[3]) << 24));
  widths.insert(widths.end(), own.begin(), own.end());

  for (const int32_t width : widths) {
    const std::string text = Encoded(x, width);
    CheckShape(text, width);
    if (Decoded(text) != x)
      Fail("Base64: decode(encode(x)) != x, width " + std::to_string(width));
  }

  // Other encoders' lines: a width of 1 to 256 characters from the input,
  // CR LF or LF, the last full line with or without its break.
  const uint8_t pick = size >= 2 ? data[1] : 0;
  const std::string broken = velkcases::BreakLines(Encoded(x, 0), size_t{pick} + 1,
                                                   size % 2 == 0 ? "\r\n" : "\n", (size & 2) == 0);
  if (Decoded(broken) != x)
    Fail("Base64: decode of text in lines of " + std::to_string(pick + 1) + " != x");

  own.push_back(76);
  Session session;
  Require(session.Call(kDecode, broken) == x, "DecodeBase64 of other encoders' lines != x");
  for (const int32_t width : own) {
    // Only the low 32 bits of lineWrap count.
    const Word lineWrap = static_cast<Word>(size) << 32 | static_cast<uint32_t>(width);
    const std::string text = session.Call(kEncode, x, lineWrap);
    if (text != Encoded(x, width))
      Fail("EncodeBase64 differs from the passes, width " + std::to_string(width));
    Require(session.Call(kDecode, text) == x, "DecodeBase64(EncodeBase64(x)) != x");
  }
  Require(session.Call(kDecode, x) == Decoded(x), "DecodeBase64 differs from the passes");
  return 0;
}
