// byte_rules.h: the byte-level rules of the three formats, each defined once
// and computed by the compiler: the Base64 alphabet and its inverse, the
// hexadecimal digits and their values, the bytes that each escaping format
// writes as themselves, and the bytes that the rules name.
//
// The plain passes and the vector kernels both read these; the kernels' own
// tables (simd/kernels/tables.h) are derived from them and checked against them when
// the module is built. Nothing here is state: every table is constant data.
#ifndef VELK_CODECS_BYTE_RULES_H
#define VELK_CODECS_BYTE_RULES_H

#include <stdint.h>

namespace codecs {

// Base64: the 64 alphabet characters, indexed by value.
inline constexpr char kBase64Alphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64: the padding character, which ends the characters that count.
constexpr uint8_t kBase64Pad = '=';

// Base64 decode table: the value 0..63 of each alphabet character,
// kBase64Invalid for every other byte, "=" included.
constexpr uint8_t kBase64Invalid = 0xFF;

struct Base64DecodeTable {
  uint8_t value[256];
};

// The exact inverse of the alphabet.
constexpr Base64DecodeTable MakeBase64DecodeTable() {
  Base64DecodeTable t{};
  for (int i = 0; i < 256; ++i)
    t.value[i] = kBase64Invalid;
  for (int v = 0; v < 64; ++v)
    t.value[static_cast<uint8_t>(kBase64Alphabet[v])] = static_cast<uint8_t>(v);
  return t;
}

inline constexpr Base64DecodeTable kBase64Decode = MakeBase64DecodeTable();

// Base64: the 64 alphabet characters, as the decode table has them.
constexpr bool IsBase64Alphabet(int b) {
  return kBase64Decode.value[b] != kBase64Invalid;
}

// The uppercase hexadecimal digits that both escaping encoders write,
// indexed by value.
inline constexpr char kHexDigits[17] = "0123456789ABCDEF";

// Marks a byte that is no hexadecimal digit; above every digit value.
constexpr uint32_t kNoHexDigit = 16;

// The value 0..15 of a hexadecimal digit of either case, kNoHexDigit for
// any other byte. Unsigned wrap-around makes each range test one comparison.
constexpr uint32_t HexValue(uint8_t c) {
  const uint32_t decimal = uint32_t{c} - '0';
  if (decimal < 10)
    return decimal;
  const uint32_t letter = (uint32_t{c} | 0x20) - 'a'; // folds "A"-"F" onto "a"-"f"
  if (letter < 6)
    return letter + 10;
  return kNoHexDigit;
}

// The byte that an escape yields from the values (HexValue) of the two
// digits after its escape character: 16 * high + low, a low digit that is
// no hexadecimal digit (or absent) adding nothing, and the escape character
// itself when the high one is none. The whole byte is always given, so a
// write pass never leaves bits to whatever the result held before.
constexpr uint8_t EscapeValue(uint8_t escape, uint32_t high, uint32_t low) {
  if (high == kNoHexDigit)
    return escape;
  return static_cast<uint8_t>(high * 16 + (low == kNoHexDigit ? 0 : low));
}

// The same, from the two bytes at digits, read in that order.
constexpr uint8_t EscapeValue(uint8_t escape, const uint8_t *digits) {
  const uint32_t high = HexValue(digits[0]);
  const uint32_t low = HexValue(digits[1]);
  return EscapeValue(escape, high, low);
}

// URL components: the escape character.
constexpr uint8_t kURLEscape = '%';

// URL components: the 65 literal bytes, written as themselves, 1 in their
// row: A-Z a-z 0-9 - . _ ("~" and 0x80-0xFF are not among them).
struct ByteFlags {
  uint8_t flag[256];
};

inline constexpr ByteFlags kURLLiteral = {{
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x00..0x0F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x10..0x1F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, // 0x20..0x2F  - .
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, // 0x30..0x3F  0-9
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x40..0x4F  A-O
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, // 0x50..0x5F  P-Z _
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x60..0x6F  a-o
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, // 0x70..0x7F  p-z
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x80..0x8F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x90..0x9F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xA0..0xAF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xB0..0xBF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xC0..0xCF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xD0..0xDF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xE0..0xEF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xF0..0xFF
}};

// Whether the URL component encoder writes b as itself.
constexpr bool IsURLLiteral(int b) {
  return kURLLiteral.flag[b] != 0;
}

// The table read against the rule written out by ranges, 65 bytes in all.
constexpr bool URLLiteralsMatchRule() {
  int count = 0;
  for (int b = 0; b < 256; ++b) {
    const bool rule = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                      b == '-' || b == '.' || b == '_';
    if (IsURLLiteral(b) != rule)
      return false;
    count += rule ? 1 : 0;
  }
  return count == 65;
}
static_assert(URLLiteralsMatchRule(), "the literal bytes are A-Z a-z 0-9 - . _");

// Quoted-printable: the bytes that the rules name.
constexpr uint8_t kQPSpace = 0x20;
constexpr uint8_t kQPTab = 0x09;
constexpr uint8_t kQPCR = 0x0D;
constexpr uint8_t kQPLF = 0x0A;
constexpr uint8_t kQPEquals = 0x3D; // the escape character
constexpr uint8_t kQPDot = 0x2E;

// Quoted-printable: the bytes that the encoder always writes as themselves,
// 0x21 to 0x7E but "=" and ".".
constexpr bool IsQuotedPrintableLiteral(int b) {
  return b >= 0x21 && b <= 0x7E && b != kQPEquals && b != kQPDot;
}

} // namespace codecs

#endif
