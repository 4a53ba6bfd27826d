// x86_sse.h: the 128-bit vector vocabulary of the x86-64 kernels (Sse).
//
// Written with the compilers' vector types, for the operators, and their
// documented intrinsics (x86_intrinsics.h). Every operation used by the
// kernels (base64.h, quoted_printable.h, url_component.h in this folder) is
// here under one name, so that a kernel written once serves 16- and 32-byte
// vectors alike. Include only inside a VELK_X86_REGION: the SSSE3
// instructions need the region's target, and each including file gets its
// own copy (internal linkage).
#ifndef VELK_CODECS_SIMD_VOCABULARY_X86_SSE_H
#define VELK_CODECS_SIMD_VOCABULARY_X86_SSE_H

#include <stdint.h>

#include "codecs/simd/kernels/tables.h"
#include "codecs/simd/vocabulary/x86_intrinsics.h"

namespace codecs::simd {
namespace {

typedef uint8_t U8x16 __attribute__((vector_size(16)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef uint32_t U32x4 __attribute__((vector_size(16)));
typedef uint64_t U64x2 __attribute__((vector_size(16)));
// The same bytes at any address.
typedef uint8_t U8x16Loose __attribute__((vector_size(16), aligned(1), may_alias));

// The bytes of v as the intrinsics' type, and back.
inline __m128i ToIntrinsic(U8x16 v) {
  return reinterpret_cast<__m128i>(v);
}
inline U8x16 FromIntrinsic(__m128i v) {
  return reinterpret_cast<U8x16>(v);
}

struct Sse {
  typedef U8x16 Bytes;
  static constexpr uint32_t kWidth = 16;

  // 16 bytes from any address.
  static Bytes Load(const uint8_t *p) { return *reinterpret_cast<const U8x16Loose *>(p); }
  // 16 bytes to any address.
  static void Store(uint8_t *p, Bytes v) { *reinterpret_cast<U8x16Loose *>(p) = v; }
  // A 16-entry table, once per 16 bytes of the vector.
  static Bytes Broadcast(const uint8_t *table) { return Load(table); }
  // The 32-bit word w in every word of the vector.
  static Bytes Splat32(uint32_t w) { return reinterpret_cast<Bytes>(U32x4{w, w, w, w}); }
  // The byte c in every byte of the vector.
  static Bytes Splat(uint8_t c) { return Splat32(c * 0x01010101u); }
  // Byte i becomes table[index[i] & 15], or 0 when index[i] has its top bit set.
  static Bytes Lookup(Bytes table, Bytes index) {
    return FromIntrinsic(_mm_shuffle_epi8(ToIntrinsic(table), ToIntrinsic(index)));
  }
  // The top bit of each byte, byte 0 in bit 0.
  static uint32_t Bits(Bytes flags) {
    return static_cast<uint32_t>(_mm_movemask_epi8(ToIntrinsic(flags)));
  }
  // 0xFF in the first k bytes (k at most kWidth), 0 in the others.
  static Bytes FirstBytes(uint32_t k) { return Load(kLeadingOnes + 32 - k); }
  // Each byte from a where mask is 0xFF, from b where it is 0.
  static Bytes Select(Bytes mask, Bytes a, Bytes b) { return (a & mask) | (b & ~mask); }
  // The 16-byte parts of v, from its first bytes on: v itself.
  static void Split(Bytes v, U8x16 (&parts)[1]) { parts[0] = v; }
  // Bytes 0; bitwise and, or; each byte a - b, wrapping.
  static Bytes Zero() { return Bytes{}; }
  static Bytes And(Bytes a, Bytes b) { return a & b; }
  static Bytes Or(Bytes a, Bytes b) { return a | b; }
  // The bits of a that b does not have.
  static Bytes AndNot(Bytes a, Bytes b) { return a & ~b; }
  static Bytes Sub(Bytes a, Bytes b) { return a - b; }
  // Each byte a + b, wrapping.
  static Bytes Add(Bytes a, Bytes b) { return a + b; }
  // The bytes moved k places up (byte i to i + k), zero bytes coming in.
  template <int k> static Bytes ShiftUp(Bytes v) {
    return FromIntrinsic(_mm_slli_si128(ToIntrinsic(v), k));
  }
  // 0xFF in each byte where a is b or above (unsigned), 0 in the others.
  static Bytes AtLeast(Bytes a, Bytes b) {
    return FromIntrinsic(
        _mm_cmpeq_epi8(_mm_max_epu8(ToIntrinsic(a), ToIntrinsic(b)), ToIntrinsic(a)));
  }
  // 0xFF in each byte equal to c, 0 in the others.
  static Bytes Equal(Bytes v, uint8_t c) { return reinterpret_cast<Bytes>(v == Splat(c)); }
  // The index for a lookup by the low nibble: the whole byte, since Lookup
  // takes only its low nibble (and gives 0 for bytes 0x80 and above).
  static Bytes LowNibbles(Bytes v) { return v; }
  // 0xFF in each byte that is c or below (unsigned), 0 in the others.
  static Bytes AtMost(Bytes v, uint8_t c) { return Equal(SubSat(v, Splat(c)), 0); }
  // The first 8 bytes of a, then the first 8 of b; the last 8 of each.
  static Bytes JoinLow(Bytes a, Bytes b) {
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
  }
  static Bytes JoinHigh(Bytes a, Bytes b) {
    return __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30,
                                   31);
  }
  // A lookup in a 32-byte table, first then second: the index of a byte of
  // second is kSecondTable plus its place.
  static constexpr uint8_t kSecondTable = 0x80;
  static Bytes Lookup32(Bytes first, Bytes second, Bytes index) {
    return Lookup(first, index) | Lookup(second, index ^ kSecondTable);
  }
  // Each byte a - b, or 0 where b is larger.
  static Bytes SubSat(Bytes a, Bytes b) {
    return FromIntrinsic(_mm_subs_epu8(ToIntrinsic(a), ToIntrinsic(b)));
  }
  // Each byte the smaller of a and b (unsigned).
  static Bytes Min(Bytes a, Bytes b) {
    return FromIntrinsic(_mm_min_epu8(ToIntrinsic(a), ToIntrinsic(b)));
  }
  // 0xFF in each byte above c, both read as signed, 0 in the others: one
  // compare, where an unsigned one takes three.
  static Bytes AboveSigned(Bytes v, int8_t c) {
    return FromIntrinsic(_mm_cmpgt_epi8(ToIntrinsic(v), _mm_set1_epi8(c)));
  }
  // The high nibble of each byte, as a value 0..15.
  static Bytes HighNibbles(Bytes v) {
    return reinterpret_cast<Bytes>(reinterpret_cast<U32x4>(v) >> 4) & 0x0F;
  }
  // The high 16 bits of each unsigned 16-bit product.
  static Bytes MulHi16(Bytes a, Bytes b) {
    return FromIntrinsic(_mm_mulhi_epu16(ToIntrinsic(a), ToIntrinsic(b)));
  }
  // The low 16 bits of each 16-bit product.
  static Bytes MulLo16(Bytes a, Bytes b) {
    return reinterpret_cast<Bytes>(reinterpret_cast<U16x8>(a) * reinterpret_cast<U16x8>(b));
  }
  // Each 16-bit word: u0 * s0 + u1 * s1 of its unsigned bytes u and signed bytes s.
  static Bytes PairSums(Bytes u, Bytes s) {
    return FromIntrinsic(_mm_maddubs_epi16(ToIntrinsic(u), ToIntrinsic(s)));
  }
  // Each 32-bit word: a0 * b0 + a1 * b1 of its signed 16-bit words.
  static Bytes WordSums(Bytes a, Bytes b) {
    return FromIntrinsic(_mm_madd_epi16(ToIntrinsic(a), ToIntrinsic(b)));
  }
  // The sum of all bytes.
  static uint64_t SumBytes(Bytes v) {
    const U64x2 sums = reinterpret_cast<U64x2>(_mm_sad_epu8(ToIntrinsic(v), _mm_setzero_si128()));
    return sums[0] + sums[1];
  }
  // The number of 0xFF bytes of a vector of 0xFF and 0 bytes (by a sum,
  // without POPCNT), and whether there is one.
  static uint32_t CountFlags(Bytes flags) {
    return static_cast<uint32_t>(SumBytes(flags & Splat(1)));
  }
  static bool AnyFlag(Bytes flags) { return Bits(flags) != 0; }
  // The number of set bits, without the POPCNT instruction, which some
  // processors with SSSE3 lack.
  static uint32_t PopCount(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
  }
};

static_assert(Sse::kSecondTable == kExpandSecondTable, "kExpand names bytes as Lookup32 does");

} // namespace
} // namespace codecs::simd

#endif
