// base64.h: Base64 in the standard alphabet (A-Z a-z 0-9 + /), "=" padding,
// optional CR LF line breaks.
//
// The encoder writes four characters for each started group of three bytes
// and, when the line width (lineWrap rounded down to a multiple of 4) is above
// 0, a CR LF after every full line. The decoder takes the alphabet characters
// that stand before the first "=", skips every other byte and never fails: a
// single leftover character and the unused low bits of a short quad are
// dropped. The decode table is constant data, fixed when the module is built.
#ifndef VELK_CODECS_BASE64_H
#define VELK_CODECS_BASE64_H

#include "codecs/codec.h"

namespace codecs {

// The 64 alphabet characters, indexed by value.
inline constexpr char kBase64Alphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decode table: the value 0..63 of each alphabet character, kBase64Invalid
// for every other byte, "=" included.
constexpr uint8_t kBase64Invalid = 0xFF;

struct Base64DecodeTable {
  uint8_t value[256];
};

// The exact inverse of the alphabet, computed by the compiler.
constexpr Base64DecodeTable MakeBase64DecodeTable() {
  Base64DecodeTable t{};
  for (int i = 0; i < 256; ++i)
    t.value[i] = kBase64Invalid;
  for (int v = 0; v < 64; ++v)
    t.value[static_cast<uint8_t>(kBase64Alphabet[v])] = static_cast<uint8_t>(v);
  return t;
}

inline constexpr Base64DecodeTable kBase64Decode = MakeBase64DecodeTable();

// EncodeBase64: the size from n and lineWrap alone; no input byte is read.
int64_t Base64EncodedSize(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *Base64EncodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                           uint32_t size);

// DecodeBase64: the size counts alphabet characters before the first "=".
int64_t Base64DecodedSize(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *Base64DecodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                           uint32_t size);

} // namespace codecs

#endif
