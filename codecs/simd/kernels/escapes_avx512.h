// escapes_avx512.h: the escaping steps of the AVX-512 kernels, over the
// Avx512 vocabulary: groups of 16 bytes written in their escaped form by one
// byte compression each (the URL encoder, url_component_avx512.h; the
// quoted-printable encoder is the AVX2 implementation's), and the bytes of a
// block with each escape turned into the byte that it stands for (both
// decoders).
//
// A group's escaped form is built at its longest, three places a byte (the
// byte or the escape character, then its two digits), by two permutes and a
// blend, and compressed to the places that the group keeps: the first of
// every byte and the digits of the escaped ones. No table entry per pattern
// of escapes, and no branch.
//
// Include only after x86_avx512.h, inside the AVX-512 region; everything
// here has internal linkage.
#ifndef VELK_CODECS_SIMD_KERNELS_ESCAPES_AVX512_H
#define VELK_CODECS_SIMD_KERNELS_ESCAPES_AVX512_H

#include <stdint.h>

#include "codecs/simd/kernels/tables.h"

namespace codecs::simd {
namespace {

// Of a group's 48 places: each byte's first (3j), its high digit (3j + 1)
// and its low digit (3j + 2).
constexpr uint64_t kFirstPlaces = 0x249249249249;
constexpr uint64_t kHighPlaces = kFirstPlaces << 1;
constexpr uint64_t kLowPlaces = kFirstPlaces << 2;

// What the places of a block's escaped form take: each byte, or the escape
// character where it is escaped; the high digits; the low digits.
struct EscapedForm {
  Avx512::Bytes first;
  Avx512::Bytes high;
  Avx512::Bytes low;
};

VELK_ALWAYS_INLINE EscapedForm EscapedFormOf(Avx512::Bytes v, uint64_t escaped, uint8_t escape) {
  const Avx512::Bytes digits = Avx512::Table(kHexDigitsAll.index);
  return {Avx512::Select(escaped, Avx512::Splat(escape), v),
          Avx512::Permute(digits, Avx512::HighNibbles(v)), Avx512::Permute(digits, v)};
}

// The encoded form of group g (bytes 16g to 16g + 15) at the vector's
// start, 0 behind it; length gets its length. escaped holds the bits of the
// escaped bytes, valid those of the bytes that belong to the input (every
// one of a whole block); escaped has none outside valid.
template <uint32_t g>
VELK_ALWAYS_INLINE Avx512::Bytes EncodeGroup(const EscapedForm &form, uint64_t escaped,
                                             uint64_t valid, uint32_t &length) {
  const Avx512::Bytes index =
      Avx512::Add(Avx512::Table(kEscapeSpreadAll.index), Avx512::Splat(16 * g));
  const Avx512::Bytes spread = Avx512::Select(kLowPlaces, Avx512::Permute(form.low, index),
                                              Avx512::Permute128(form.first, form.high, index));
  const uint64_t groupEscaped = escaped >> (16 * g) & 0xFFFF;
  const uint64_t groupValid = valid >> (16 * g) & 0xFFFF;
  const uint64_t digits = Avx512::Deposit(groupEscaped, kHighPlaces);
  length = Avx512::PopCount(groupValid) + 2 * Avx512::PopCount(groupEscaped);
  return Avx512::Compress(spread, Avx512::Deposit(groupValid, kFirstPlaces) | digits | digits << 1);
}

// The bytes v of a block, each one of escapes (the bits of escape
// characters) replaced by the byte that its escape stands for, from the
// bytes after it (next) and two after it (second): 16 * high + low, a low
// digit that is none adding nothing; an escape character whose high digit
// is none stays itself.
VELK_ALWAYS_INLINE Avx512::Bytes EscapeValues(Avx512::Bytes v, Avx512::Bytes next,
                                              Avx512::Bytes second, uint64_t escapes) {
  typedef Avx512::Bytes Bytes;
  const Bytes below64 = Avx512::Table(kHexValueAll.value);
  const Bytes from64 = Avx512::Table(kHexValueAll.value + 64);
  // A byte 0x80 or above looks up its low 7 bits: its own top bit rules it out.
  const Bytes high = Avx512::Permute128(below64, from64, next);
  const Bytes low = Avx512::Permute128(below64, from64, second);
  const uint64_t highDigits = ~Avx512::Bits(Avx512::Or(high, next));
  const uint64_t lowDigits = ~Avx512::Bits(Avx512::Or(low, second));
  const Bytes value =
      Avx512::AddWhere(lowDigits, Avx512::Times16(Avx512::And(high, Avx512::Splat(0x0F))), low);
  return Avx512::Select(escapes & highDigits, value, v);
}

} // namespace
} // namespace codecs::simd

#endif
