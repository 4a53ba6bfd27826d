// escapes.h: the vector steps that the two escaping kernels (quoted-printable
// and URL components) share, written once over the 16-byte vocabulary of
// x86_sse.h (which Avx2 uses beside it) and neon.h: 8 bytes expanded to their escaped form
// (kExpand), 8 bytes thinned out (kCompact), and the values of hexadecimal
// digits.
//
// Include only after the vocabulary's header, inside a file's instruction-set
// region; everything here has internal linkage.
#ifndef VELK_CODECS_SIMD_KERNELS_ESCAPES_H
#define VELK_CODECS_SIMD_KERNELS_ESCAPES_H

#include <stdint.h>

#include "codecs/byte_rules.h"
#include "codecs/simd/kernels/tables.h"

namespace codecs::simd {
namespace {

// The uppercase digits, as a 16-entry table for vector lookups.
inline const uint8_t *HexDigitTable() {
  return reinterpret_cast<const uint8_t *>(kHexDigits);
}

// Writes 8 input bytes in their escaped form by one table lookup: first
// holds them (or the escape character where escaped) in bytes 0..7 and
// their high digits in 8..15, lowDigits their low digits in 0..7; escaped
// has a bit per escaped byte. Stores 32 bytes; returns the end of the 8 to
// 24 that count.
template <class Isa>
VELK_ALWAYS_INLINE uint8_t *EncodeEight(typename Isa::Bytes first, typename Isa::Bytes lowDigits,
                                        uint32_t escaped, uint8_t *out) {
  const uint8_t *index = kExpand.index[escaped];
  Isa::Store(out, Isa::Lookup32(first, lowDigits, Isa::Load(index)));
  Isa::Store(out + 16, Isa::Lookup32(first, lowDigits, Isa::Load(index + 16)));
  return out + index[31];
}

// Writes the 8 bytes of source whose bits in keep are set, in order, by one
// table lookup; stores 16 bytes and returns the end of those that count.
template <class Isa>
VELK_ALWAYS_INLINE uint8_t *KeepEight(typename Isa::Bytes source, uint32_t keep, uint8_t *out) {
  const uint8_t *index = kCompact.index[keep];
  Isa::Store(out, Isa::Lookup(source, Isa::Load(index)));
  return out + index[15];
}

// The value of each byte as a hexadecimal digit, and 0xFF where it is one.
template <class Isa>
VELK_ALWAYS_INLINE typename Isa::Bytes HexValues(typename Isa::Bytes v,
                                                 typename Isa::Bytes &valid) {
  typedef typename Isa::Bytes Bytes;
  const Bytes digit = Isa::Sub(v, Isa::Splat('0'));
  const Bytes letter = Isa::Sub(Isa::Or(v, Isa::Splat(0x20)), Isa::Splat('a')); // either case
  const Bytes isDigit = Isa::AtMost(digit, 9);
  const Bytes isLetter = Isa::AtMost(letter, 5);
  valid = Isa::Or(isDigit, isLetter);
  return Isa::Or(Isa::And(digit, isDigit),
                 Isa::And(Isa::Sub(letter, Isa::Splat(0xF6)), isLetter)); // + 10
}

// The bytes at p, with each escape character (escape) replaced by the byte
// that the escape stands for, from the two bytes after it: 16 * high + low,
// a low digit that is none adding nothing; the escape character itself
// when the high digit is none. Reads two bytes past the vector.
template <class Isa>
VELK_ALWAYS_INLINE typename Isa::Bytes EscapedBytes(const uint8_t *p, uint8_t escape) {
  typedef typename Isa::Bytes Bytes;
  const Bytes bytes = Isa::Load(p);
  Bytes highValid, lowValid;
  const Bytes high = HexValues<Isa>(Isa::Load(p + 1), highValid);
  const Bytes low = HexValues<Isa>(Isa::Load(p + 2), lowValid);
  const Bytes value = Isa::Select(
      highValid, Isa::Or(Isa::Lookup(Isa::Broadcast(kTimes16), high), Isa::And(low, lowValid)),
      Isa::Splat(escape));
  return Isa::Select(Isa::Equal(bytes, escape), value, bytes);
}

// Writes the 64 bytes at block, each escape turned into its byte
// (EscapedBytes), keeping only the bytes whose bits in keep are set, in
// order, 8 at a time by KeepEight; returns the end of what it kept. Wide reads
// the block, Narrow (16 bytes) compacts it. Reads two bytes past the block and
// stores up to 16 bytes past the end of what it keeps.
template <class Wide, class Narrow>
VELK_ALWAYS_INLINE uint8_t *CompactBlock(const uint8_t *block, uint8_t escape, uint64_t keep,
                                         uint8_t *out) {
  constexpr uint32_t kWidth = Wide::kWidth;
#pragma GCC unroll 4
  for (uint32_t g = 0; g < 64; g += kWidth) {
    typename Narrow::Bytes parts[kWidth / 16];
    Wide::Split(EscapedBytes<Wide>(block + g, escape), parts);
#pragma GCC unroll 4
    for (uint32_t part = 0; part < kWidth / 16; ++part) {
      const uint32_t bits = static_cast<uint32_t>(keep >> (g + 16 * part));
      const typename Narrow::Bytes source = parts[part];
      out = KeepEight<Narrow>(source, bits & 0xFF, out);
      out = KeepEight<Narrow>(Narrow::JoinHigh(source, source), bits >> 8 & 0xFF, out);
    }
  }
  return out;
}

} // namespace
} // namespace codecs::simd

#endif
