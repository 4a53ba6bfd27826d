// masked_bytes.h: the byte-masked moves and VBMI2's compress and expand of
// 64-byte vectors, each behind one signature, and BMI2's bit deposit and
// extract, done by the processor's own
// instructions (masked_bytes_native.cpp) or by their portable forms
// (portable_intrinsics_test.cpp), so that the two can be compared.
#ifndef VELK_TESTS_MASKED_BYTES_H
#define VELK_TESTS_MASKED_BYTES_H

#include <cstdint>

namespace velkmasked {

// One operation: src is the vector whose bytes a merging form keeps, a the
// vector operated on, mem the memory that a load reads or a store writes
// (64 bytes), out the resulting vector. k is the mask, a bit per element.
typedef void (*Operation)(const uint8_t *src, uint64_t k, const uint8_t *a, uint8_t *mem,
                          uint8_t *out);

// The operations, in one order for both sides.
#define VELK_MASKED_OPERATIONS(X)                                                                  \
  X(maskz_loadu_epi8)                                                                              \
  X(mask_loadu_epi8)                                                                               \
  X(mask_storeu_epi8)                                                                              \
  X(maskz_compress_epi8)                                                                           \
  X(mask_compress_epi8)                                                                            \
  X(mask_compressstoreu_epi8)                                                                      \
  X(maskz_expand_epi8)                                                                             \
  X(mask_expand_epi8)                                                                              \
  X(maskz_expandloadu_epi8)                                                                        \
  X(mask_expandloadu_epi8)                                                                         \
  X(maskz_compress_epi16)                                                                          \
  X(mask_compressstoreu_epi16)                                                                     \
  X(maskz_expand_epi16)                                                                            \
  X(maskz_expandloadu_epi16)

struct Row {
  const char *name;
  Operation run;
};

// The processor's forms; callable only where it has AVX-512 BW and VBMI2.
extern const Row kNative[];
extern const uint32_t kNativeCount;
bool NativeRuns();

// BMI2's bit deposit and extract by the processor, where it has BMI2.
uint64_t NativeDeposit(uint64_t x, uint64_t mask);
uint64_t NativeExtract(uint64_t x, uint64_t mask);
bool NativeBitsRun();

} // namespace velkmasked

#endif
