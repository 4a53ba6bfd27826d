// base64.cpp: the size and write passes of EncodeBase64 and DecodeBase64.
//
// Output grammar of the encoder: groups of four characters; a group of three
// input bytes gives four alphabet characters, a last group of two gives three
// and "=", a last group of one gives two and "=="; when the line width w is
// above 0, CR LF follows every (w / 4)-th group, the last one included when it
// fills its line, and nowhere else.
//
// The decoder reads count alphabet characters (those before the first "="),
// four to a quad, and writes three bytes per quad; a last quad of two or three
// characters writes one or two bytes, a single leftover character none.
// The write pass derives from size how many characters it consumes, so it
// never needs to look for the "=" again.
#include "codecs/base64.h"

namespace codecs {

namespace {

// Shorthand for the decode table's entries.
constexpr const uint8_t *kDecode = kBase64Decode.value;

} // namespace

// Four characters per started group of three bytes, plus CR LF per full line.
int64_t base64::EncodedSize(const uint8_t *, uint32_t n, int32_t lineWrap) {
  int64_t size = 4 * ((int64_t{n} + 2) / 3);
  const int32_t width = LineWidth(lineWrap);
  if (width > 0)
    size += 2 * (size / width);
  return size;
}

// Writes the groups and line breaks described above; reads exactly n bytes.
uint8_t *base64::EncodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                             uint32_t) {
  const int32_t width = LineWidth(lineWrap);
  int32_t column = 0;
  uint32_t i = 0;
  for (;;) {
    const uint32_t left = n - i;
    if (left == 0)
      break;
    const uint32_t b0 = in[i];
    const uint32_t b1 = left > 1 ? in[i + 1] : 0;
    const uint32_t b2 = left > 2 ? in[i + 2] : 0;
    const uint32_t bits = (b0 << 16) | (b1 << 8) | b2;
    out[0] = kBase64Alphabet[bits >> 18];
    out[1] = kBase64Alphabet[(bits >> 12) & 63];
    out[2] = left > 1 ? kBase64Alphabet[(bits >> 6) & 63] : kBase64Pad;
    out[3] = left > 2 ? kBase64Alphabet[bits & 63] : kBase64Pad;
    out += 4;
    i += left > 2 ? 3 : left;
    column += 4;
    if (width > 0 && column >= width) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
      column = 0;
    }
  }
  return out;
}

// Counts the alphabet characters before the first "="; every 4 give 3 bytes.
int64_t base64::DecodedSize(const uint8_t *in, uint32_t n, int32_t) {
  int64_t count = 0;
  for (uint32_t i = 0; i < n && in[i] != kBase64Pad; ++i)
    count += kDecode[in[i]] != kBase64Invalid;
  return (3 * count) / 4;
}

// Decodes size bytes: size / 3 full quads, then a short quad of size % 3 + 1
// characters when size % 3 is not 0.
uint8_t *base64::DecodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t size) {
  const uint8_t *pos = in;
  const uint8_t *end = in + n;
  for (uint32_t quads = size / 3; quads > 0; --quads)
    DecodeQuadByBytes(pos, end, out);
  const uint32_t rest = size % 3;
  if (rest > 0) {
    uint32_t bits = NextValue(pos, end) << 18;
    bits |= NextValue(pos, end) << 12;
    if (rest == 2)
      bits |= NextValue(pos, end) << 6;
    out[0] = static_cast<uint8_t>(bits >> 16);
    if (rest == 2)
      out[1] = static_cast<uint8_t>(bits >> 8);
    out += rest;
  }
  return out;
}

} // namespace codecs
