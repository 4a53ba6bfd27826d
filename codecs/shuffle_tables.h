// shuffle_tables.h: the tables by which a vector loop expands 8 bytes to
// their escaped form, or drops some of 8 bytes, with one table lookup, and
// the small tables and helpers that the escaping loops share.
//
// The two big tables are indexed by an 8-bit mask and computed by the
// compiler; all tables are constant data. Everything here has internal linkage, so that each
// fast-path file has its own copy.
#ifndef VELK_CODECS_SHUFFLE_TABLES_H
#define VELK_CODECS_SHUFFLE_TABLES_H

#include <stdint.h>

namespace codecs {
namespace {

// The uppercase hexadecimal digits, as a 16-entry table for vector lookups.
alignas(16) constexpr uint8_t kHexDigitChars[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                    '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// The value of each hexadecimal digit times 16, as a 16-entry table for
// vector lookups.
alignas(16) constexpr uint8_t kTimes16[16] = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70,
                                              0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};

// The number of set bits, by shifts and adds: no instruction or library call
// that a processor or a runtime might lack.
inline uint32_t CountBits(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
}

// Encoding 8 bytes by one lookup in a 32-byte table: bytes 0..7 hold each
// input byte or, where it is escaped, the escape character; bytes 8..15 the
// high digits and bytes 16..31 (from kSecond on) the low digits. The entry for a mask of the
// escaped bytes lists where each output byte comes from, 24 at most; its
// byte 31 is the output's length (its place in the second vector of
// indices only picks a byte past that length).
struct ExpandTable {
  alignas(16) uint8_t index[256][32];
};

// The expansion entries for every mask, the low digits at kSecond on.
template <uint8_t kSecond> constexpr ExpandTable MakeExpandTable() {
  ExpandTable t{};
  for (int mask = 0; mask < 256; ++mask) {
    int k = 0;
    for (int j = 0; j < 8; ++j) {
      t.index[mask][k++] = static_cast<uint8_t>(j);
      if (mask >> j & 1) {
        t.index[mask][k++] = static_cast<uint8_t>(8 + j);
        t.index[mask][k++] = static_cast<uint8_t>(kSecond + j);
      }
    }
    t.index[mask][31] = static_cast<uint8_t>(k);
  }
  return t;
}

// Decoding 8 bytes by one lookup: the entry for a mask of the bytes to keep
// lists their places in order; its byte 15 is how many there are.
struct CompactTable {
  alignas(16) uint8_t index[256][16];
};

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
inline constexpr CompactTable kCompact = MakeCompactTable();

} // namespace
} // namespace codecs

#endif
