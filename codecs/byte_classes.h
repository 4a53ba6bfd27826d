// byte_classes.h: sets of bytes that a vector loop tests with two 16-entry
// table lookups, one by each half of the byte.
//
// A set is split by the high nibble into 16 rows, each a set of low nibbles.
// Rows with the same low-nibble set share one bit: high[h] holds the bit of
// row h and low[l] the bits of every row that holds l, so a byte b is in the
// set exactly when high[b >> 4] & low[b & 15] is not 0. At most eight
// distinct rows fit in the eight bits; MakeNibbleClass reports failure
// through fits, and each set is checked against its rule when the module is
// built. The tables are computed by the compiler and are constant data.
#ifndef VELK_CODECS_BYTE_CLASSES_H
#define VELK_CODECS_BYTE_CLASSES_H

#include <stdint.h>

#include "codecs/base64.h"

namespace codecs {

struct NibbleClass {
  alignas(16) uint8_t high[16];
  alignas(16) uint8_t low[16];
  bool fits;      // at most eight distinct rows
  bool highBytes; // some byte 0x80 or above is in the set
};

// Splits the set of bytes b with member(b) into the two tables.
template <class Member> constexpr NibbleClass MakeNibbleClass(Member member) {
  NibbleClass c{};
  c.fits = true;
  uint16_t rowOfBit[8] = {};
  int bits = 0;
  for (int h = 0; h < 16; ++h) {
    uint16_t row = 0;
    for (int l = 0; l < 16; ++l)
      if (member(h * 16 + l))
        row = static_cast<uint16_t>(row | (1u << l));
    if (row == 0)
      continue;
    if (h >= 8)
      c.highBytes = true;
    int bit = 0;
    while (bit < bits && rowOfBit[bit] != row)
      ++bit;
    if (bit == bits) {
      if (bits == 8) {
        c.fits = false;
        return c;
      }
      rowOfBit[bits++] = row;
    }
    c.high[h] = static_cast<uint8_t>(c.high[h] | (1u << bit));
    for (int l = 0; l < 16; ++l)
      if (row & (1u << l))
        c.low[l] = static_cast<uint8_t>(c.low[l] | (1u << bit));
  }
  return c;
}

// Whether the tables give back exactly the set of member.
template <class Member> constexpr bool NibbleClassMatches(const NibbleClass &c, Member member) {
  if (!c.fits)
    return false;
  for (int b = 0; b < 256; ++b)
    if (((c.high[b >> 4] & c.low[b & 15]) != 0) != member(b))
      return false;
  return true;
}

// Base64: the 64 alphabet characters, as the decode table has them.
constexpr bool IsBase64Alphabet(int b) {
  return kBase64Decode.value[b] != kBase64Invalid;
}

// URL components: the 65 bytes written as themselves.
constexpr bool IsURLLiteral(int b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
         b == '.' || b == '_';
}

// Quoted-printable: the bytes that the encoder always writes as themselves,
// 0x21 to 0x7E but "=" and ".".
constexpr bool IsQuotedPrintableLiteral(int b) {
  return b >= 0x21 && b <= 0x7E && b != '=' && b != '.';
}

inline constexpr NibbleClass kBase64AlphabetClass = MakeNibbleClass(IsBase64Alphabet);
inline constexpr NibbleClass kURLLiteralClass = MakeNibbleClass(IsURLLiteral);
inline constexpr NibbleClass kQuotedPrintableLiteralClass =
    MakeNibbleClass(IsQuotedPrintableLiteral);

static_assert(NibbleClassMatches(kBase64AlphabetClass, IsBase64Alphabet));
static_assert(NibbleClassMatches(kURLLiteralClass, IsURLLiteral));
static_assert(NibbleClassMatches(kQuotedPrintableLiteralClass, IsQuotedPrintableLiteral));

// The x86 loops index the low table by the whole byte: a byte with its top
// bit set looks up 0, which is right only for sets without such bytes.
static_assert(!kBase64AlphabetClass.highBytes && !kURLLiteralClass.highBytes &&
              !kQuotedPrintableLiteralClass.highBytes);

} // namespace codecs

#endif
