// shuffle_loops.h: the vector steps over shuffle_tables.h, written once for
// the vector operations of x86_sse.h, x86_avx2.h (its Half) and
// neon_vectors.h: 8 bytes expanded to their escaped form, 8 bytes thinned
// out, and the values of hexadecimal digits.
//
// Include only after the operations' header, inside a file's instruction-set
// region; everything here has internal linkage.
#ifndef VELK_CODECS_SHUFFLE_LOOPS_H
#define VELK_CODECS_SHUFFLE_LOOPS_H

#include <stdint.h>

#include "codecs/shuffle_tables.h"

namespace codecs {
namespace {

// The expansion table for V's lookups, built when the module is built.
template <class H> inline constexpr ExpandTable kExpand = MakeExpandTable<H::kSecondTable>();

// Writes 8 input bytes in their escaped form by one table lookup: first
// holds them (or the escape character where escaped) in bytes 0..7 and
// their high digits in 8..15, lowDigits their low digits in 0..7; escaped
// has a bit per escaped byte. Stores 32 bytes; returns the end of the 8 to
// 24 that count.
template <class H>
VELK_ALWAYS_INLINE uint8_t *EncodeEight(typename H::Bytes first, typename H::Bytes lowDigits,
                                        uint32_t escaped, uint8_t *out) {
  const uint8_t *index = kExpand<H>.index[escaped];
  H::Store(out, H::Lookup32(first, lowDigits, H::Load(index)));
  H::Store(out + 16, H::Lookup32(first, lowDigits, H::Load(index + 16)));
  return out + index[31];
}

// The number of bytes that EncodeEight writes for a mask of escaped bytes.
template <class H> VELK_ALWAYS_INLINE uint32_t EncodedEightLength(uint32_t escaped) {
  return kExpand<H>.index[escaped][31];
}

// Writes the 8 bytes of source whose bits in keep are set, in order, by one
// table lookup; stores 16 bytes and returns the end of those that count.
template <class H>
VELK_ALWAYS_INLINE uint8_t *KeepEight(typename H::Bytes source, uint32_t keep, uint8_t *out) {
  const uint8_t *index = kCompact.index[keep];
  H::Store(out, H::Lookup(source, H::Load(index)));
  return out + index[15];
}

// The value of each byte as a hexadecimal digit, and 0xFF where it is one.
template <class H>
VELK_ALWAYS_INLINE typename H::Bytes HexValues(typename H::Bytes v, typename H::Bytes &valid) {
  typedef typename H::Bytes B;
  const B digit = H::Sub(v, H::Splat('0'));
  const B letter = H::Sub(H::Or(v, H::Splat(0x20)), H::Splat('a')); // either case
  const B isDigit = H::AtMost(digit, 9);
  const B isLetter = H::AtMost(letter, 5);
  valid = H::Or(isDigit, isLetter);
  return H::Or(H::And(digit, isDigit), H::And(H::Sub(letter, H::Splat(0xF6)), isLetter)); // + 10
}

// The bytes at p, with each escape character (escape) replaced by the byte
// that the escape stands for, from the two bytes after it: 16 * high + low,
// a low digit that is none adding nothing; the escape character itself
// when the high digit is none. Reads two bytes past the vector.
template <class V>
VELK_ALWAYS_INLINE typename V::Bytes EscapedBytes(const uint8_t *p, uint8_t escape) {
  typedef typename V::Bytes B;
  const B bytes = V::Load(p);
  B highValid, lowValid;
  const B high = HexValues<V>(V::Load(p + 1), highValid);
  const B low = HexValues<V>(V::Load(p + 2), lowValid);
  const B value =
      V::Select(highValid, V::Or(V::Lookup(V::Broadcast(kTimes16), high), V::And(low, lowValid)),
                V::Splat(escape));
  return V::Select(V::Equal(bytes, escape), value, bytes);
}

} // namespace
} // namespace codecs

#endif
