// tables.cpp: the vector kernels' tables (tables.h), computed by the compiler
// and checked here against the byte rules they stand for; each defined once
// for the image, as constant data.
#include "codecs/simd/kernels/tables.h"

#include "codecs/byte_rules.h"
#include "codecs/quoted_printable.h"

namespace codecs::simd {

namespace {

// A set split into a NibbleClass, and whether it fit.
struct NibbleSplit {
  NibbleClass table;
  bool fits;      // at most eight distinct rows
  bool highBytes; // some byte 0x80 or above is in the set
};

// Splits the set of bytes b with member(b) into the two tables.
template <class Member> constexpr NibbleSplit MakeNibbleClass(Member member) {
  NibbleSplit s{};
  s.fits = true;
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
      s.highBytes = true;
    int bit = 0;
    while (bit < bits && rowOfBit[bit] != row)
      ++bit;
    if (bit == bits) {
      if (bits == 8) {
        s.fits = false;
        return s;
      }
      rowOfBit[bits++] = row;
    }
    s.table.high[h] = static_cast<uint8_t>(s.table.high[h] | (1u << bit));
    for (int l = 0; l < 16; ++l)
      if (row & (1u << l))
        s.table.low[l] = static_cast<uint8_t>(s.table.low[l] | (1u << bit));
  }
  return s;
}

// Whether a split fits, holds no byte 0x80 or above, and gives back exactly
// the set of member.
template <class Member> constexpr bool NibbleClassMatches(const NibbleSplit &s, Member member) {
  if (!s.fits || s.highBytes)
    return false;
  for (int b = 0; b < 256; ++b)
    if (((s.table.high[b >> 4] & s.table.low[b & 15]) != 0) != member(b))
      return false;
  return true;
}

constexpr NibbleSplit kBase64AlphabetSplit = MakeNibbleClass(IsBase64Alphabet);
constexpr NibbleSplit kURLLiteralSplit = MakeNibbleClass(IsURLLiteral);
constexpr NibbleSplit kQuotedPrintableLiteralSplit = MakeNibbleClass(IsQuotedPrintableLiteral);
static_assert(NibbleClassMatches(kBase64AlphabetSplit, IsBase64Alphabet));
static_assert(NibbleClassMatches(kURLLiteralSplit, IsURLLiteral));
static_assert(NibbleClassMatches(kQuotedPrintableLiteralSplit, IsQuotedPrintableLiteral));

// Base64 encoding: the lookup index of a 6-bit value v: the part of v above
// 51, plus 1 when v is above 25.
constexpr int EncodeShiftIndex(int v) {
  return (v > 51 ? v - 51 : 0) + (v > 25 ? 1 : 0);
}

struct ShiftTable {
  uint8_t shift[16];
  bool consistent; // every value or character of an index needs the same offset
};

// What to add to v to get its character, by EncodeShiftIndex.
constexpr ShiftTable MakeEncodeShifts() {
  ShiftTable t{};
  t.consistent = true;
  bool set[16] = {};
  for (int v = 0; v < 64; ++v) {
    const int at = EncodeShiftIndex(v);
    const uint8_t shift = static_cast<uint8_t>(kBase64Alphabet[v] - v);
    if (set[at] && t.shift[at] != shift)
      t.consistent = false;
    t.shift[at] = shift;
    set[at] = true;
  }
  return t;
}

// Base64 decoding: the lookup index of an alphabet character c.
constexpr int DecodeShiftIndex(int c) {
  return (c >> 4) - (c == '/' ? 1 : 0);
}

// What to add to a character to get its value, by DecodeShiftIndex.
constexpr ShiftTable MakeDecodeShifts() {
  ShiftTable t{};
  bool set[16] = {};
  t.consistent = true;
  for (int c = 0; c < 256; ++c) {
    if (kBase64Decode.value[c] == kBase64Invalid)
      continue;
    const int at = DecodeShiftIndex(c);
    const uint8_t shift = static_cast<uint8_t>(kBase64Decode.value[c] - c);
    if (set[at] && t.shift[at] != shift)
      t.consistent = false;
    t.shift[at] = shift;
    set[at] = true;
  }
  return t;
}

constexpr ShiftTable kEncodeShifts = MakeEncodeShifts();
constexpr ShiftTable kDecodeShifts = MakeDecodeShifts();
static_assert(kEncodeShifts.consistent, "encoding offsets give the alphabet");
static_assert(kDecodeShifts.consistent, "one decoding offset per lookup index");

// The expansion entries for every mask, the low digits at kSecond on.
constexpr ExpandTable MakeExpandTable(uint8_t second) {
  ExpandTable t{};
  for (int mask = 0; mask < 256; ++mask) {
    int k = 0;
    for (int j = 0; j < 8; ++j) {
      t.index[mask][k++] = static_cast<uint8_t>(j);
      if (mask >> j & 1) {
        t.index[mask][k++] = static_cast<uint8_t>(8 + j);
        t.index[mask][k++] = static_cast<uint8_t>(second + j);
      }
    }
    t.index[mask][31] = static_cast<uint8_t>(k);
  }
  return t;
}

// The entries of the keeping table for every mask.
constexpr CompactTable MakeCompactTable() {
  CompactTable t{};
  for (int mask = 0; mask < 256; ++mask) {
    int k = 0;
    for (int j = 0; j < 8; ++j)
      if (mask >> j & 1)
        t.index[mask][k++] = static_cast<uint8_t>(j);
    t.index[mask][15] = static_cast<uint8_t>(k);
  }
  return t;
}

} // namespace

constexpr NibbleClass kBase64AlphabetClass = kBase64AlphabetSplit.table;
constexpr NibbleClass kURLLiteralClass = kURLLiteralSplit.table;
constexpr NibbleClass kQuotedPrintableLiteralClass = kQuotedPrintableLiteralSplit.table;

alignas(64) constexpr uint8_t kLeadingOnes[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

alignas(16) constexpr uint8_t kTimes16[16] = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70,
                                              0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};

alignas(16) constexpr uint8_t kBase64EncodeShift[16] = {
    kEncodeShifts.shift[0],  kEncodeShifts.shift[1],  kEncodeShifts.shift[2],
    kEncodeShifts.shift[3],  kEncodeShifts.shift[4],  kEncodeShifts.shift[5],
    kEncodeShifts.shift[6],  kEncodeShifts.shift[7],  kEncodeShifts.shift[8],
    kEncodeShifts.shift[9],  kEncodeShifts.shift[10], kEncodeShifts.shift[11],
    kEncodeShifts.shift[12], kEncodeShifts.shift[13], kEncodeShifts.shift[14],
    kEncodeShifts.shift[15]};

alignas(16) constexpr uint8_t kBase64DecodeShift[16] = {
    kDecodeShifts.shift[0],  kDecodeShifts.shift[1],  kDecodeShifts.shift[2],
    kDecodeShifts.shift[3],  kDecodeShifts.shift[4],  kDecodeShifts.shift[5],
    kDecodeShifts.shift[6],  kDecodeShifts.shift[7],  kDecodeShifts.shift[8],
    kDecodeShifts.shift[9],  kDecodeShifts.shift[10], kDecodeShifts.shift[11],
    kDecodeShifts.shift[12], kDecodeShifts.shift[13], kDecodeShifts.shift[14],
    kDecodeShifts.shift[15]};

constexpr ExpandTable kExpand = MakeExpandTable(kExpandSecondTable);
constexpr CompactTable kCompact = MakeCompactTable();
#if VELK_X86
alignas(16) constexpr uint8_t kEncodeSpread[16] = {1, 0, 2, 1, 4,  3, 5,  4,
                                                   7, 6, 8, 7, 10, 9, 11, 10};
alignas(32) constexpr uint8_t kEncodeSpreadAfterFour[32] = {
    5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14,
    1, 0, 2, 1, 4, 3, 5, 4, 7,  6,  8,  7,  10, 9,  11, 10};
alignas(16) constexpr uint8_t kTripleOrder[16] = {2, 1,  0,  6,  5,    4,    10,   9,
                                                  8, 14, 13, 12, 0x80, 0x80, 0x80, 0x80};
alignas(32) constexpr int32_t kTripleWords[8] = {0, 1, 2, 4, 5, 6, 3, 7};

namespace {

// Group g's bytes 3g + 1, 3g, 3g + 2, 3g + 1 in word g.
constexpr PermuteTable MakeSpreadAll() {
  PermuteTable t{};
  for (uint32_t g = 0; g < 16; ++g) {
    t.index[4 * g] = static_cast<uint8_t>(3 * g + 1);
    t.index[4 * g + 1] = static_cast<uint8_t>(3 * g);
    t.index[4 * g + 2] = static_cast<uint8_t>(3 * g + 2);
    t.index[4 * g + 3] = static_cast<uint8_t>(3 * g + 1);
  }
  return t;
}

// The groups 16 to 18 of a line of 76 characters (its bytes 48 to 56) in
// words 0 to 2, as MakeSpreadAll places groups 0 to 2; the other words
// repeat group 16, and their characters are never kept.
constexpr PermuteTable MakeSpreadLine76End() {
  PermuteTable t = MakeSpreadAll();
  for (uint32_t k = 0; k < 12; ++k)
    t.index[k] = static_cast<uint8_t>(t.index[k] + 48);
  for (uint32_t k = 12; k < 64; ++k)
    t.index[k] = t.index[k % 4];
  return t;
}

// Output byte k: byte 2 - k % 3 of word k / 3, the word holding its quad's
// 24 bits with the first byte highest.
constexpr PermuteTable MakePackAll() {
  PermuteTable t{};
  for (uint32_t k = 0; k < 48; ++k)
    t.index[k] = static_cast<uint8_t>(4 * (k / 3) + 2 - k % 3);
  return t;
}

// Output bytes 0..47 from the first block as in kBase64PackAll; 48..56,
// bytes 39..47 of the second block (9 bytes in), from its words.
constexpr PermuteTable MakePackLine76() {
  PermuteTable t = MakePackAll();
  for (uint32_t k = 48; k < 57; ++k)
    t.index[k] = static_cast<uint8_t>(64 + MakePackAll().index[k - 9]);
  return t;
}

// Byte i of vector j is output byte 64 j + i of the four blocks: byte
// (64 j + i) % 48 of block (64 j + i) / 48, which is block j or j + 1.
constexpr PermuteTable MakePackFour(uint32_t j) {
  PermuteTable t{};
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t k = 64 * j + i;
    t.index[i] = static_cast<uint8_t>(64 * (k / 48 - j) + MakePackAll().index[k % 48]);
  }
  return t;
}

constexpr ValueTable MakeValueAll() {
  ValueTable t{};
  for (uint32_t c = 0; c < 128; ++c)
    t.value[c] = kBase64Decode.value[c] == kBase64Invalid ? 0x80 : kBase64Decode.value[c];
  return t;
}

// Byte j of 16 to places 3j, 3j + 1 (from the second table) and 3j + 2.
constexpr PermuteTable MakeEscapeSpreadAll() {
  PermuteTable t{};
  for (uint32_t j = 0; j < 16; ++j) {
    t.index[3 * j] = static_cast<uint8_t>(j);
    t.index[3 * j + 1] = static_cast<uint8_t>(64 + j);
    t.index[3 * j + 2] = static_cast<uint8_t>(j);
  }
  return t;
}

constexpr PermuteTable MakeHexDigitsAll() {
  PermuteTable t{};
  for (uint32_t k = 0; k < 64; ++k)
    t.index[k] = static_cast<uint8_t>(kHexDigits[k % 16]);
  return t;
}

constexpr ValueTable MakeHexValueAll() {
  ValueTable t{};
  for (uint32_t c = 0; c < 128; ++c)
    t.value[c] = HexValue(static_cast<uint8_t>(c)) == kNoHexDigit
                     ? 0x80
                     : static_cast<uint8_t>(HexValue(static_cast<uint8_t>(c)));
  return t;
}

constexpr ValueTable MakeURLEscapedAll() {
  ValueTable t{};
  for (uint32_t c = 0; c < 128; ++c)
    t.value[c] = IsURLLiteral(static_cast<int>(c)) ? 0 : 0x80;
  return t;
}

// Every hexadecimal digit and every URL literal is below 0x80, so the
// tables of 128 bytes cover them, the others being told by their top bit.
constexpr bool DigitsAndURLLiteralsBelow128() {
  for (uint32_t c = 128; c < 256; ++c)
    if (HexValue(static_cast<uint8_t>(c)) != kNoHexDigit || IsURLLiteral(static_cast<int>(c)))
      return false;
  return true;
}
static_assert(DigitsAndURLLiteralsBelow128(), "hexadecimal digits and URL literals are below 0x80");

// The table covers every alphabet character: none is 0x80 or above.
constexpr bool AlphabetBelow128() {
  for (uint32_t c = 128; c < 256; ++c)
    if (kBase64Decode.value[c] != kBase64Invalid)
      return false;
  return true;
}
static_assert(AlphabetBelow128(), "every alphabet character is below 0x80");

} // namespace

constexpr PermuteTable kBase64SpreadAll = MakeSpreadAll();
constexpr PermuteTable kBase64SpreadLine76End = MakeSpreadLine76End();
constexpr PermuteTable kBase64PackAll = MakePackAll();
constexpr PermuteTable kBase64PackLine76 = MakePackLine76();
constexpr PermuteTable kBase64PackFour[3] = {MakePackFour(0), MakePackFour(1), MakePackFour(2)};
constexpr ValueTable kBase64ValueAll = MakeValueAll();
constexpr PermuteTable kEscapeSpreadAll = MakeEscapeSpreadAll();
constexpr PermuteTable kHexDigitsAll = MakeHexDigitsAll();
constexpr ValueTable kHexValueAll = MakeHexValueAll();
constexpr ValueTable kURLEscapedAll = MakeURLEscapedAll();
#endif

#if VELK_NEON
alignas(16) constexpr uint8_t kBitWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                 1, 2, 4, 8, 16, 32, 64, 128};
#endif

} // namespace codecs::simd
