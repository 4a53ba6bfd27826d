// masked_bytes_native.cpp: the operations of masked_bytes.h by the
// processor's own instructions, each function compiled for what it needs
// alone.
#include "tests/masked_bytes.h"

#include <immintrin.h>

namespace velkmasked {

namespace {

// The attribute lets these intrinsics compile without AVX-512 flags for the whole file; a function
// that uses them but lacks it is refused by the compiler.
#define VELK_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi2")))

// The load is unaligned, so the caller's 64 bytes may start anywhere.
VELK_TARGET __m512i In(const uint8_t *p) {
  return _mm512_loadu_si512(p);
}
VELK_TARGET void Out(uint8_t *p, __m512i v) {
  _mm512_storeu_si512(p, v);
}

// Each operation in the shape of Operation: the forms that take memory
// read or write mem, the others give out.
#define VELK_NATIVE_maskz_loadu_epi8 Out(out, _mm512_maskz_loadu_epi8(k, mem))
#define VELK_NATIVE_mask_loadu_epi8 Out(out, _mm512_mask_loadu_epi8(In(src), k, mem))
// Bytes of mem whose mask bit is clear keep their value, and out is not written.
#define VELK_NATIVE_mask_storeu_epi8 _mm512_mask_storeu_epi8(mem, k, In(a))
// With k = 0b1010, bytes 1 and 3 of a land in bytes 0 and 1, and the rest are zero.
#define VELK_NATIVE_maskz_compress_epi8 Out(out, _mm512_maskz_compress_epi8(k, In(a)))
#define VELK_NATIVE_mask_compress_epi8 Out(out, _mm512_mask_compress_epi8(In(src), k, In(a)))
// Writes just as many bytes as k has set bits, packed from mem[0]; the bytes after them stay as
// they were.
#define VELK_NATIVE_mask_compressstoreu_epi8 _mm512_mask_compressstoreu_epi8(mem, k, In(a))
// The reverse of compress: with k = 0b1010, bytes 0 and 1 of a go to places 1 and 3.
#define VELK_NATIVE_maskz_expand_epi8 Out(out, _mm512_maskz_expand_epi8(k, In(a)))
#define VELK_NATIVE_mask_expand_epi8 Out(out, _mm512_mask_expand_epi8(In(src), k, In(a)))
#define VELK_NATIVE_maskz_expandloadu_epi8 Out(out, _mm512_maskz_expandloadu_epi8(k, mem))
#define VELK_NATIVE_mask_expandloadu_epi8 Out(out, _mm512_mask_expandloadu_epi8(In(src), k, mem))
// A vector holds 32 elements of 16 bits, so the cast drops the upper half of k.
#define VELK_NATIVE_maskz_compress_epi16                                                           \
  Out(out, _mm512_maskz_compress_epi16(static_cast<__mmask32>(k), In(a)))
#define VELK_NATIVE_mask_compressstoreu_epi16                                                      \
  _mm512_mask_compressstoreu_epi16(mem, static_cast<__mmask32>(k), In(a))
#define VELK_NATIVE_maskz_expand_epi16                                                             \
  Out(out, _mm512_maskz_expand_epi16(static_cast<__mmask32>(k), In(a)))
#define VELK_NATIVE_maskz_expandloadu_epi16                                                        \
  Out(out, _mm512_maskz_expandloadu_epi16(static_cast<__mmask32>(k), mem))

// The casts to void quiet warnings, since no operation uses all the parameters.
#define VELK_NATIVE_FUNCTION(name)                                                                 \
  VELK_TARGET void name(const uint8_t *src, uint64_t k, const uint8_t *a, uint8_t *mem,            \
                        uint8_t *out) {                                                            \
    (void)src, (void)a, (void)mem, (void)out;                                                      \
    VELK_NATIVE_##name;                                                                            \
  }
VELK_MASKED_OPERATIONS(VELK_NATIVE_FUNCTION)
#undef VELK_NATIVE_FUNCTION

} // namespace

#define VELK_NATIVE_ROW(name) {#name, name},
// Rows follow the list's order, so an index names the same operation in any table built from it.
const Row kNative[] = {VELK_MASKED_OPERATIONS(VELK_NATIVE_ROW)};
#undef VELK_NATIVE_ROW
const uint32_t kNativeCount = sizeof kNative / sizeof kNative[0];

// With x = 0b101 and mask = 0b11010, the low bits of x fill mask places 1, 3 and 4, giving
// 0b10010; NativeExtract with that mask turns it back into 0b101.
__attribute__((target("bmi2"))) uint64_t NativeDeposit(uint64_t x, uint64_t mask) {
  return _pdep_u64(x, mask);
}
__attribute__((target("bmi2"))) uint64_t NativeExtract(uint64_t x, uint64_t mask) {
  return _pext_u64(x, mask);
}
bool NativeBitsRun() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi2");
}

// Needs no separate test for AVX-512 F, which BW implies.
bool NativeRuns() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
}

} // namespace velkmasked
