// portable_intrinsics.h: the x86 intrinsics under their own names, in
// portable C, for compiling an implementation's instruction-set file for a processor
// that lacks its instructions (portable_implementations.cpp).
//
// SIMDe supplies nearly all of them; the byte-masked moves and VBMI2's byte
// compress and expand that it lacks are written here as loops over the
// masked bytes (and BMI2's bit deposit and extract, which it has not
// either, as loops over the mask's bits), so that they too touch only the bytes of their mask, as
// the processor does (a masked load next to an unreadable page must not fault, nor a masked store
// write a byte outside its mask). They replace any form that a later SIMDe may bring, so that every
// version runs the same ones. Include instead of codecs/simd/vocabulary/x86_intrinsics.h, in a file
// compiled for the base x86-64 instruction set.
#ifndef VELK_TESTS_SUPPORT_PORTABLE_INTRINSICS_H
#define VELK_TESTS_SUPPORT_PORTABLE_INTRINSICS_H

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include <stdint.h>

namespace velkportable {

// The bytes of a vector of N bytes, and back.
template <class V, uint32_t N> struct ByteView {
  static void Out(V v, uint8_t (&b)[N]) { __builtin_memcpy(b, &v, N); }
  static V In(const uint8_t (&b)[N]) {
    V v;
    __builtin_memcpy(&v, b, N);
    return v;
  }
};

// Bytes of p under mask, the others from src; only masked bytes are read.
template <class V, uint32_t N> V LoadMasked(V src, uint64_t mask, const void *p) {
  uint8_t b[N];
  ByteView<V, N>::Out(src, b);
  for (uint32_t i = 0; i < N; ++i)
    if ((mask >> i) & 1)
      b[i] = static_cast<const uint8_t *>(p)[i];
  return ByteView<V, N>::In(b);
}

// Writes the bytes of v under mask to p; no other byte is written.
template <class V, uint32_t N> void StoreMasked(void *p, uint64_t mask, V v) {
  uint8_t b[N];
  ByteView<V, N>::Out(v, b);
  for (uint32_t i = 0; i < N; ++i)
    if ((mask >> i) & 1)
      static_cast<uint8_t *>(p)[i] = b[i];
}

// The elements of a (of kSize bytes each) under mask, packed to the low
// end, the rest from src.
template <class V, uint32_t N, uint32_t kSize> V Compress(V src, uint64_t mask, V a) {
  uint8_t from[N], to[N];
  ByteView<V, N>::Out(a, from);
  ByteView<V, N>::Out(src, to);
  uint32_t j = 0;
  for (uint32_t i = 0; i < N / kSize; ++i)
    if ((mask >> i) & 1)
      __builtin_memcpy(to + kSize * j++, from + kSize * i, kSize);
  return ByteView<V, N>::In(to);
}

// Writes the elements of a under mask to p, packed: only as many as mask
// names.
template <class V, uint32_t N, uint32_t kSize> void CompressStore(void *p, uint64_t mask, V a) {
  uint8_t from[N];
  ByteView<V, N>::Out(a, from);
  uint32_t j = 0;
  for (uint32_t i = 0; i < N / kSize; ++i)
    if ((mask >> i) & 1)
      __builtin_memcpy(static_cast<uint8_t *>(p) + kSize * j++, from + kSize * i, kSize);
}

// The low elements of a (or of p: only as many as mask names are read)
// spread to the places under mask, the others from src.
template <class V, uint32_t N, uint32_t kSize>
V Expand(V src, uint64_t mask, const uint8_t *packed) {
  uint8_t to[N];
  ByteView<V, N>::Out(src, to);
  uint32_t j = 0;
  for (uint32_t i = 0; i < N / kSize; ++i)
    if ((mask >> i) & 1)
      __builtin_memcpy(to + kSize * i, packed + kSize * j++, kSize);
  return ByteView<V, N>::In(to);
}
template <class V, uint32_t N, uint32_t kSize> V ExpandVector(V src, uint64_t mask, V a) {
  uint8_t from[N];
  ByteView<V, N>::Out(a, from);
  return Expand<V, N, kSize>(src, mask, from);
}

// BMI2: the low bits of x to the places of mask's set bits, and back.
inline uint64_t pdep_u64(uint64_t x, uint64_t mask) {
  uint64_t out = 0;
  for (uint64_t bit = 1; mask != 0; bit <<= 1, mask &= mask - 1)
    if (x & bit)
      out |= mask & (0 - mask);
  return out;
}
inline uint64_t pext_u64(uint64_t x, uint64_t mask) {
  uint64_t out = 0;
  for (uint64_t bit = 1; mask != 0; bit <<= 1, mask &= mask - 1)
    if (x & mask & (0 - mask))
      out |= bit;
  return out;
}

// The forms of one vector width (V, its byte count and its zero vector),
// made for the only width whose masked forms the kernels use, 512 bits.
#define VELK_PORTABLE_MASKED_BYTES(prefix, V, N, Zero)                                             \
  inline V prefix##_maskz_loadu_epi8(uint64_t k, const void *p) {                                  \
    return LoadMasked<V, N>(Zero(), k, p);                                                         \
  }                                                                                                \
  inline V prefix##_mask_loadu_epi8(V src, uint64_t k, const void *p) {                            \
    return LoadMasked<V, N>(src, k, p);                                                            \
  }                                                                                                \
  inline void prefix##_mask_storeu_epi8(void *p, uint64_t k, V v) {                                \
    StoreMasked<V, N>(p, k, v);                                                                    \
  }                                                                                                \
  inline V prefix##_maskz_compress_epi8(uint64_t k, V a) {                                         \
    return Compress<V, N, 1>(Zero(), k, a);                                                        \
  }                                                                                                \
  inline V prefix##_mask_compress_epi8(V src, uint64_t k, V a) {                                   \
    return Compress<V, N, 1>(src, k, a);                                                           \
  }                                                                                                \
  inline void prefix##_mask_compressstoreu_epi8(void *p, uint64_t k, V a) {                        \
    CompressStore<V, N, 1>(p, k, a);                                                               \
  }                                                                                                \
  inline V prefix##_maskz_expand_epi8(uint64_t k, V a) {                                           \
    return ExpandVector<V, N, 1>(Zero(), k, a);                                                    \
  }                                                                                                \
  inline V prefix##_mask_expand_epi8(V src, uint64_t k, V a) {                                     \
    return ExpandVector<V, N, 1>(src, k, a);                                                       \
  }                                                                                                \
  inline V prefix##_maskz_expandloadu_epi8(uint64_t k, const void *p) {                            \
    return Expand<V, N, 1>(Zero(), k, static_cast<const uint8_t *>(p));                            \
  }                                                                                                \
  inline V prefix##_mask_expandloadu_epi8(V src, uint64_t k, const void *p) {                      \
    return Expand<V, N, 1>(src, k, static_cast<const uint8_t *>(p));                               \
  }                                                                                                \
  inline V prefix##_maskz_compress_epi16(uint64_t k, V a) {                                        \
    return Compress<V, N, 2>(Zero(), k, a);                                                        \
  }                                                                                                \
  inline void prefix##_mask_compressstoreu_epi16(void *p, uint64_t k, V a) {                       \
    CompressStore<V, N, 2>(p, k, a);                                                               \
  }                                                                                                \
  inline V prefix##_maskz_expand_epi16(uint64_t k, V a) {                                          \
    return ExpandVector<V, N, 2>(Zero(), k, a);                                                    \
  }                                                                                                \
  inline V prefix##_maskz_expandloadu_epi16(uint64_t k, const void *p) {                           \
    return Expand<V, N, 2>(Zero(), k, static_cast<const uint8_t *>(p));                            \
  }

VELK_PORTABLE_MASKED_BYTES(mm512, simde__m512i, 64, simde_mm512_setzero_si512)
#undef VELK_PORTABLE_MASKED_BYTES

} // namespace velkportable

// Aliases that SIMDe 0.7.4 spells with the wrong arguments, corrected.
#undef _mm512_maskz_multishift_epi64_epi8
#define _mm512_maskz_multishift_epi64_epi8(...) simde_mm512_maskz_multishift_epi64_epi8(__VA_ARGS__)
#undef _mm512_madd_epi16
#define _mm512_madd_epi16(...) simde_mm512_madd_epi16(__VA_ARGS__)

// The intrinsics' own names for the forms above, whatever SIMDe defines.
// clang-format off
#undef _pdep_u64
#define _pdep_u64(...) velkportable::pdep_u64(__VA_ARGS__)
#undef _pext_u64
#define _pext_u64(...) velkportable::pext_u64(__VA_ARGS__)
#undef _mm512_maskz_loadu_epi8
#define _mm512_maskz_loadu_epi8(...) velkportable::mm512_maskz_loadu_epi8(__VA_ARGS__)
#undef _mm512_mask_loadu_epi8
#define _mm512_mask_loadu_epi8(...) velkportable::mm512_mask_loadu_epi8(__VA_ARGS__)
#undef _mm512_mask_storeu_epi8
#define _mm512_mask_storeu_epi8(...) velkportable::mm512_mask_storeu_epi8(__VA_ARGS__)
#undef _mm512_maskz_compress_epi8
#define _mm512_maskz_compress_epi8(...) velkportable::mm512_maskz_compress_epi8(__VA_ARGS__)
#undef _mm512_mask_compress_epi8
#define _mm512_mask_compress_epi8(...) velkportable::mm512_mask_compress_epi8(__VA_ARGS__)
#undef _mm512_mask_compressstoreu_epi8
#define _mm512_mask_compressstoreu_epi8(...) velkportable::mm512_mask_compressstoreu_epi8(__VA_ARGS__)
#undef _mm512_maskz_expand_epi8
#define _mm512_maskz_expand_epi8(...) velkportable::mm512_maskz_expand_epi8(__VA_ARGS__)
#undef _mm512_mask_expand_epi8
#define _mm512_mask_expand_epi8(...) velkportable::mm512_mask_expand_epi8(__VA_ARGS__)
#undef _mm512_maskz_expandloadu_epi8
#define _mm512_maskz_expandloadu_epi8(...) velkportable::mm512_maskz_expandloadu_epi8(__VA_ARGS__)
#undef _mm512_mask_expandloadu_epi8
#define _mm512_mask_expandloadu_epi8(...) velkportable::mm512_mask_expandloadu_epi8(__VA_ARGS__)
#undef _mm512_maskz_compress_epi16
#define _mm512_maskz_compress_epi16(...) velkportable::mm512_maskz_compress_epi16(__VA_ARGS__)
#undef _mm512_mask_compressstoreu_epi16
#define _mm512_mask_compressstoreu_epi16(...) velkportable::mm512_mask_compressstoreu_epi16(__VA_ARGS__)
#undef _mm512_maskz_expand_epi16
#define _mm512_maskz_expand_epi16(...) velkportable::mm512_maskz_expand_epi16(__VA_ARGS__)
#undef _mm512_maskz_expandloadu_epi16
#define _mm512_maskz_expandloadu_epi16(...) velkportable::mm512_maskz_expandloadu_epi16(__VA_ARGS__)
// clang-format on

#endif
