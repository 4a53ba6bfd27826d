// url_component_steps.h: the scalar steps that the URL component fast paths
// of every instruction set share: one byte escaped, one escape decoded, and
// the escapes counted among the "%" bytes of a 64-byte block.
//
// Everything here has internal linkage: each fast-path file gets its own
// copy, compiled for its own instruction set.
#ifndef VELK_CODECS_URL_COMPONENT_STEPS_H
#define VELK_CODECS_URL_COMPONENT_STEPS_H

#include <stdint.h>

#include "codecs/byte_classes.h"
#include "codecs/shuffle_tables.h"

namespace codecs {
namespace {

// A 32-bit word stored at any address.
typedef uint32_t U32Loose __attribute__((aligned(1), may_alias));

struct ByteTables {
  uint8_t literal[256]; // 1 for the bytes written as themselves
  uint8_t hex[256];     // value of a hexadecimal digit of either case, 16 for others
  uint32_t escape[256]; // "%", the two uppercase digits, then a byte that is written over
};

// The tables of ByteTables, computed by the compiler.
constexpr ByteTables MakeByteTables() {
  ByteTables t{};
  const char digits[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    t.literal[b] = IsURLLiteral(b) ? 1 : 0;
    t.hex[b] = b >= '0' && b <= '9'   ? static_cast<uint8_t>(b - '0')
               : b >= 'A' && b <= 'F' ? static_cast<uint8_t>(b - 'A' + 10)
               : b >= 'a' && b <= 'f' ? static_cast<uint8_t>(b - 'a' + 10)
                                      : 16;
    // Little-endian: the first byte in the low bits.
    t.escape[b] = uint32_t{'%'} | uint32_t{static_cast<uint8_t>(digits[b >> 4])} << 8 |
                  uint32_t{static_cast<uint8_t>(digits[b & 15])} << 16;
  }
  return t;
}
inline constexpr ByteTables kURLTables = MakeByteTables();

// Writes byte b as itself or as its escape; returns the bytes written. Four
// bytes are stored for an escape, so one byte of room is needed behind it.
inline uint32_t PutEncoded(uint8_t b, uint8_t *out) {
  if (kURLTables.literal[b]) {
    out[0] = b;
    return 1;
  }
  *reinterpret_cast<U32Loose *>(out) = kURLTables.escape[b];
  return 3;
}

// The byte that the escape "%" high low yields: 16 * high + low, a low digit
// that is no hexadecimal digit adding nothing, "%" when the high one is none.
inline uint8_t EscapeByte(uint8_t high, uint8_t low) {
  const uint32_t h = kURLTables.hex[high];
  const uint32_t l = kURLTables.hex[low];
  if (h >= 16)
    return '%';
  return static_cast<uint8_t>(h * 16 + (l < 16 ? l : 0));
}

// Counts the escapes among the "%" bytes of a 64-byte block, bit i for byte
// i; an escape takes the two bytes after it, whatever they are, so a "%" in
// them is none. Every "%" of the block must have two bytes after it in the
// input. carry holds the bits of the block that an escape of the block
// before took, and gets those of the next block that an escape of this one
// takes.
inline uint32_t CountEscapes(uint64_t percents, uint64_t &carry) {
  percents &= ~carry;
  // Commonly no two "%" stand within two bytes of each other: each is an escape.
  if ((percents & (percents >> 1)) == 0 && (percents & (percents >> 2)) == 0) {
    carry = (percents >> 63 != 0 ? 3 : 0) | (percents >> 62 & 1);
    return CountBits(percents);
  }
  uint32_t count = 0;
  carry = 0;
  while (percents != 0) {
    const uint32_t at = static_cast<uint32_t>(__builtin_ctzll(percents));
    ++count;
    percents &= ~(uint64_t{7} << at);
    if (at >= 62)
      carry = uint64_t{7} >> (64 - at); // the digits past the block
  }
  return count;
}

// The bits of the bytes of a 64-byte block that are an escape's digits,
// "%" at bit i for byte i, as CountEscapes resolves them; carry as there.
inline uint64_t EscapeDigits(uint64_t percents, uint64_t &carry) {
  const uint64_t taken = carry;
  percents &= ~carry;
  if ((percents & (percents >> 1)) == 0 && (percents & (percents >> 2)) == 0) {
    carry = (percents >> 63 != 0 ? 3 : 0) | (percents >> 62 & 1);
    return taken | percents << 1 | percents << 2;
  }
  uint64_t digits = taken;
  carry = 0;
  while (percents != 0) {
    const uint32_t at = static_cast<uint32_t>(__builtin_ctzll(percents));
    digits |= uint64_t{6} << at;
    percents &= ~(uint64_t{7} << at);
    if (at >= 62)
      carry = uint64_t{7} >> (64 - at);
  }
  return digits;
}

} // namespace
} // namespace codecs

#endif
