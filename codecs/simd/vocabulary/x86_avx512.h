// x86_avx512.h: the 512-bit vector vocabulary of the x86-64 kernels (Avx512).
//
// 64-byte vectors and 64-bit masks, one bit per byte, byte 0 in bit 0.
// The masked loads and stores touch only the bytes that their mask names:
// the processor suppresses any fault on the others, so a block at the end
// of the input or of the result needs no room behind it. Permute and
// Permute128 look up across the whole vector (VBMI), not within 16-byte
// lanes as Lookup does in Sse and Avx2. Compress moves the bytes that a mask
// names together (VBMI2), so the escaping kernels keep or spread bytes
// without a table entry per pattern. Include only inside
// VELK_X86_REGION_BEGIN_AVX512.
#ifndef VELK_CODECS_SIMD_VOCABULARY_X86_AVX512_H
#define VELK_CODECS_SIMD_VOCABULARY_X86_AVX512_H

#include <stdint.h>

#include "codecs/simd/vocabulary/x86_intrinsics.h"

namespace codecs::simd {
namespace {

struct Avx512 {
  typedef __m512i Bytes;
  typedef uint64_t Mask;
  static constexpr uint32_t kWidth = 64;

  // The mask of the first k bytes, k from 0 to 64.
  static Mask FirstBytes(uint32_t k) { return k >= 64 ? ~Mask{0} : (Mask{1} << k) - 1; }
  // 64 bytes from any address.
  static Bytes Load(const uint8_t *p) { return _mm512_loadu_si512(p); }
  // The bytes at p that mask names, 0 in the others; the others are not read.
  static Bytes LoadMasked(const uint8_t *p, Mask mask) { return _mm512_maskz_loadu_epi8(mask, p); }
  static void Store(uint8_t *p, Bytes v) { _mm512_storeu_si512(p, v); }
  // The low 16 bytes of v to p: one whole store.
  static void StoreLow16(uint8_t *p, Bytes v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm512_maskz_extracti32x4_epi32(0x0F, v, 0));
  }
  // Writes the bytes of v that mask names to p, and no other byte.
  static void StoreMasked(uint8_t *p, Bytes v, Mask mask) { _mm512_mask_storeu_epi8(p, mask, v); }
  // 64 bytes of a table from any address.
  static Bytes Table(const uint8_t *table) { return _mm512_loadu_si512(table); }
  static Bytes Splat(uint8_t c) { return _mm512_set1_epi8(static_cast<char>(c)); }
  static Bytes Splat32(uint32_t w) { return _mm512_set1_epi32(static_cast<int>(w)); }
  static Bytes Splat64(uint64_t w) { return _mm512_set1_epi64(static_cast<long long>(w)); }
  static Bytes Or(Bytes a, Bytes b) { return _mm512_or_si512(a, b); }
  static Bytes And(Bytes a, Bytes b) { return _mm512_and_si512(a, b); }
  // Each byte a + b, wrapping.
  static Bytes Add(Bytes a, Bytes b) { return _mm512_add_epi8(a, b); }
  // Each byte a where mask has its bit, b elsewhere.
  static Bytes Select(Mask mask, Bytes a, Bytes b) { return _mm512_mask_blend_epi8(mask, b, a); }
  // Each byte a + b (wrapping) where mask has its bit, a elsewhere.
  static Bytes AddWhere(Mask mask, Bytes a, Bytes b) { return _mm512_mask_add_epi8(a, mask, a, b); }
  // Each byte times 16, for bytes below 16 (a shift of the 16-bit words,
  // which moves no bit across a byte for them).
  static Bytes Times16(Bytes v) { return _mm512_slli_epi16(v, 4); }
  // The high nibble of each byte, as a value 0..15.
  static Bytes HighNibbles(Bytes v) { return And(_mm512_srli_epi16(v, 4), Splat(0x0F)); }
  // The bytes of v that mask names, in order, at the vector's start, and 0
  // behind them (VBMI2).
  static Bytes Compress(Bytes v, Mask mask) { return _mm512_maskz_compress_epi8(mask, v); }
  // Byte i becomes table[index[i] & 63]. (The zero-masking forms under a
  // full mask are the same instruction; the plain forms' "undefined" source
  // vector trips GCC's uninitialised-use warning.)
  static Bytes Permute(Bytes table, Bytes index) {
    return _mm512_maskz_permutexvar_epi8(~Mask{0}, index, table);
  }
  // Byte i becomes byte index[i] & 127 of low then high, 128 bytes in all.
  static Bytes Permute128(Bytes low, Bytes high, Bytes index) {
    return _mm512_permutex2var_epi8(low, index, high);
  }
  // The top bit of each byte.
  static Mask Bits(Bytes v) { return _mm512_movepi8_mask(v); }
  // The bytes equal to c.
  static Mask Equal(Bytes v, uint8_t c) { return _mm512_cmpeq_epi8_mask(v, Splat(c)); }
  // The bits of mask, settled in a general register: the compiler may not
  // fold a later "& ~carry" back into the compare that made them, which would
  // put the compare (load and all) on the chain from one block to the next.
  static uint64_t Settled(Mask mask) {
    __asm__("" : "+r"(mask));
    return mask;
  }
  // The low bits of x placed, in order, at the set bits of mask (BMI2).
  static uint64_t Deposit(uint64_t x, uint64_t mask) {
    return static_cast<uint64_t>(_pdep_u64(x, mask));
  }
  // Byte j of each 64-bit word: the 8 bits of that word from bit shifts[j] & 63 on, wrapping.
  static Bytes ShiftBits(Bytes shifts, Bytes words) {
    return _mm512_maskz_multishift_epi64_epi8(~Mask{0}, shifts, words);
  }
  // Each 16-bit word: u0 * s0 + u1 * s1 of its unsigned bytes u and signed bytes s.
  static Bytes PairSums(Bytes u, Bytes s) { return _mm512_maddubs_epi16(u, s); }
  // Each 32-bit word: a0 * b0 + a1 * b1 of its signed 16-bit words.
  static Bytes WordSums(Bytes a, Bytes b) { return _mm512_madd_epi16(a, b); }
  static uint32_t PopCount(uint64_t x) { return static_cast<uint32_t>(__builtin_popcountll(x)); }
};

} // namespace
} // namespace codecs::simd

#endif
