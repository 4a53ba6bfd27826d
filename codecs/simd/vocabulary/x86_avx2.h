// x86_avx2.h: the 256-bit vector vocabulary of the x86-64 kernels (Avx2).
//
// The same operations under the same names as Sse (x86_sse.h), on 32 bytes.
// Lookup and the multiplies work within each 16-byte half, as the AVX2
// instructions do, so a 16-entry table is broadcast to both halves;
// FromHalves and PermuteWords move data across the halves where a kernel
// needs it; the kernels take Sse beside it for their 16-byte steps. Include only inside
// VELK_X86_REGION_BEGIN_AVX2.
#ifndef VELK_CODECS_SIMD_VOCABULARY_X86_AVX2_H
#define VELK_CODECS_SIMD_VOCABULARY_X86_AVX2_H

#include <stdint.h>

#include "codecs/simd/kernels/tables.h"
#include "codecs/simd/vocabulary/x86_intrinsics.h"
#include "codecs/simd/vocabulary/x86_sse.h"

namespace codecs::simd {
namespace {

typedef uint8_t U8x32 __attribute__((vector_size(32)));
typedef uint16_t U16x16 __attribute__((vector_size(32)));
typedef uint32_t U32x8 __attribute__((vector_size(32)));
typedef uint64_t U64x4 __attribute__((vector_size(32)));
typedef uint8_t U8x32Loose __attribute__((vector_size(32), aligned(1), may_alias));

// The bytes of v as the intrinsics' type, and back.
inline __m256i ToIntrinsic(U8x32 v) {
  return reinterpret_cast<__m256i>(v);
}
inline U8x32 FromIntrinsic(__m256i v) {
  return reinterpret_cast<U8x32>(v);
}

// Two 16-byte vectors as one 32-byte vector, low first.
inline U8x32 Join(U8x16 low, U8x16 high) {
  return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
}

struct Avx2 {
  typedef U8x32 Bytes;
  static constexpr uint32_t kWidth = 32;
  // The vocabulary of its 16-byte halves.
  typedef Sse Half;

  static Bytes Load(const uint8_t *p) { return *reinterpret_cast<const U8x32Loose *>(p); }
  static void Store(uint8_t *p, Bytes v) { *reinterpret_cast<U8x32Loose *>(p) = v; }
  static Bytes Broadcast(const uint8_t *table) {
    const U8x16 t = Sse::Load(table);
    return Join(t, t);
  }
  static Bytes Splat32(uint32_t w) {
    return reinterpret_cast<Bytes>(U32x8{w, w, w, w, w, w, w, w});
  }
  static Bytes Splat(uint8_t c) { return Splat32(c * 0x01010101u); }
  static Bytes Lookup(Bytes table, Bytes index) {
    return FromIntrinsic(_mm256_shuffle_epi8(ToIntrinsic(table), ToIntrinsic(index)));
  }
  static uint32_t Bits(Bytes flags) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(ToIntrinsic(flags)));
  }
  static Bytes FirstBytes(uint32_t k) { return Load(kLeadingOnes + 32 - k); }
  static Bytes Select(Bytes mask, Bytes a, Bytes b) { return (a & mask) | (b & ~mask); }
  // The 16-byte halves of v, low first.
  static void Split(Bytes v, U8x16 (&parts)[2]) {
    parts[0] = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    parts[1] = __builtin_shufflevector(v, v, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                       30, 31);
  }
  static Bytes Zero() { return Bytes{}; }
  static Bytes And(Bytes a, Bytes b) { return a & b; }
  static Bytes Or(Bytes a, Bytes b) { return a | b; }
  static Bytes AndNot(Bytes a, Bytes b) { return a & ~b; }
  static Bytes Sub(Bytes a, Bytes b) { return a - b; }
  static Bytes Add(Bytes a, Bytes b) { return a + b; }
  // The bytes moved k places up across the whole vector (byte 15 to 16 + k
  // - 1 as well), zero bytes coming in: k from 1 to 16.
  template <int k> static Bytes ShiftUp(Bytes v) {
    const __m256i low =
        _mm256_permute2x128_si256(ToIntrinsic(v), ToIntrinsic(v), 0x08); // 0, then the low half
    if constexpr (k == 16)
      return FromIntrinsic(low);
    else
      return FromIntrinsic(_mm256_alignr_epi8(ToIntrinsic(v), low, 16 - k));
  }
  static Bytes AtLeast(Bytes a, Bytes b) {
    return FromIntrinsic(
        _mm256_cmpeq_epi8(_mm256_max_epu8(ToIntrinsic(a), ToIntrinsic(b)), ToIntrinsic(a)));
  }
  static Bytes Equal(Bytes v, uint8_t c) { return reinterpret_cast<Bytes>(v == Splat(c)); }
  // In each 16-byte half: its first 8 bytes of a, then of b; its last 8 of each.
  static Bytes JoinLow(Bytes a, Bytes b) {
    return FromIntrinsic(_mm256_unpacklo_epi64(ToIntrinsic(a), ToIntrinsic(b)));
  }
  static Bytes JoinHigh(Bytes a, Bytes b) {
    return FromIntrinsic(_mm256_unpackhi_epi64(ToIntrinsic(a), ToIntrinsic(b)));
  }
  // In each 16-byte half, a lookup in a 32-byte table as Sse::Lookup32 takes
  // it, the half's own 16 bytes of first, then of second.
  static constexpr uint8_t kSecondTable = Sse::kSecondTable;
  static Bytes Lookup32(Bytes first, Bytes second, Bytes index) {
    return Lookup(first, index) | Lookup(second, index ^ kSecondTable);
  }
  // Two 16-byte vectors as one, low first.
  static Bytes FromHalves(U8x16 low, U8x16 high) { return Join(low, high); }
  static Bytes LowNibbles(Bytes v) { return v; }
  static Bytes AtMost(Bytes v, uint8_t c) { return Equal(SubSat(v, Splat(c)), 0); }
  static Bytes SubSat(Bytes a, Bytes b) {
    return FromIntrinsic(_mm256_subs_epu8(ToIntrinsic(a), ToIntrinsic(b)));
  }
  static Bytes Min(Bytes a, Bytes b) {
    return FromIntrinsic(_mm256_min_epu8(ToIntrinsic(a), ToIntrinsic(b)));
  }
  static Bytes AboveSigned(Bytes v, int8_t c) {
    return FromIntrinsic(_mm256_cmpgt_epi8(ToIntrinsic(v), _mm256_set1_epi8(c)));
  }
  static Bytes HighNibbles(Bytes v) {
    return reinterpret_cast<Bytes>(reinterpret_cast<U32x8>(v) >> 4) & 0x0F;
  }
  static Bytes MulHi16(Bytes a, Bytes b) {
    return FromIntrinsic(_mm256_mulhi_epu16(ToIntrinsic(a), ToIntrinsic(b)));
  }
  static Bytes MulLo16(Bytes a, Bytes b) {
    return reinterpret_cast<Bytes>(reinterpret_cast<U16x16>(a) * reinterpret_cast<U16x16>(b));
  }
  static Bytes PairSums(Bytes u, Bytes s) {
    return FromIntrinsic(_mm256_maddubs_epi16(ToIntrinsic(u), ToIntrinsic(s)));
  }
  static Bytes WordSums(Bytes a, Bytes b) {
    return FromIntrinsic(_mm256_madd_epi16(ToIntrinsic(a), ToIntrinsic(b)));
  }
  static uint64_t SumBytes(Bytes v) {
    const U64x4 sums =
        reinterpret_cast<U64x4>(_mm256_sad_epu8(ToIntrinsic(v), _mm256_setzero_si256()));
    return sums[0] + sums[1] + sums[2] + sums[3];
  }
  static uint32_t CountFlags(Bytes flags) { return PopCount(Bits(flags)); }
  static bool AnyFlag(Bytes flags) { return Bits(flags) != 0; }
  // POPCNT comes with every processor that has AVX2.
  static uint32_t PopCount(uint64_t x) { return static_cast<uint32_t>(__builtin_popcountll(x)); }

  // The 32-bit words of v in the order that the 8 words at order give.
  static Bytes PermuteWords(Bytes v, const int32_t *order) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(order));
    return FromIntrinsic(_mm256_permutevar8x32_epi32(ToIntrinsic(v), words));
  }
};

} // namespace
} // namespace codecs::simd

#endif
