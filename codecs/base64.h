// base64.h: Base64 in the standard alphabet (A-Z a-z 0-9 + /), "=" padding,
// optional CR LF line breaks.
//
// The encoder writes four characters for each started group of three bytes
// and, when the line width (lineWrap rounded down to a multiple of 4) is above
// 0, a CR LF after every full line. The decoder takes the alphabet characters
// that stand before the first "=", skips every other byte and never fails: a
// single leftover character and the unused low bits of a short quad are
// dropped. The decode table is constant data (byte_rules.h).
#ifndef VELK_CODECS_BASE64_H
#define VELK_CODECS_BASE64_H

#include "codecs/byte_rules.h"
#include "codecs/codec.h"

namespace codecs {
namespace base64 {

// EncodeBase64: the size from n and lineWrap alone; no input byte is read.
int64_t EncodedSize(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *EncodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out, uint32_t size);
// DecodeBase64: the size counts alphabet characters before the first "=".
int64_t DecodedSize(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *DecodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out, uint32_t size);

} // namespace base64

// The width of an encoded line: lineWrap rounded down to a multiple of 4
// (its two lowest bits cleared), since a line holds whole groups; lines are
// broken only when it is above 0.
constexpr int32_t LineWidth(int32_t lineWrap) {
  return lineWrap & ~int32_t{3};
}

// The decoder's character-at-a-time steps, shared by the plain write pass
// and the vector kernels for the characters that their vectors leave over.

// The value of the next alphabet character at or after *pos, skipping every
// other byte; the size pass guarantees that one lies before end, and the
// bound only keeps a wrong size from reading past the input.
inline uint32_t NextValue(const uint8_t *&pos, const uint8_t *end) {
  while (pos < end) {
    const uint8_t v = kBase64Decode.value[*pos++];
    if (v != kBase64Invalid)
      return v;
  }
  return 0;
}

// Decodes one quad at *pos one character at a time, stepping over every byte
// outside the alphabet, and writes its three bytes at out.
inline void DecodeQuadByBytes(const uint8_t *&pos, const uint8_t *end, uint8_t *&out) {
  uint32_t bits = NextValue(pos, end) << 18;
  bits |= NextValue(pos, end) << 12;
  bits |= NextValue(pos, end) << 6;
  bits |= NextValue(pos, end);
  out[0] = static_cast<uint8_t>(bits >> 16);
  out[1] = static_cast<uint8_t>(bits >> 8);
  out[2] = static_cast<uint8_t>(bits);
  out += 3;
}

} // namespace codecs

#endif
