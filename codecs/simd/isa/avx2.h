// avx2.h: the passes of the AVX2 implementation that the AVX-512 one takes
// as they stand (the quoted-printable encoder's; see
// quoted_printable_avx512.h for why), so that both run the same code. Each
// is the AVX2 kernel itself, compiled for AVX2 in avx2.cpp.
#ifndef VELK_CODECS_SIMD_ISA_AVX2_H
#define VELK_CODECS_SIMD_ISA_AVX2_H

#include <stdint.h>

#include "codecs/codec.h"
#include "codecs/cpu.h"

#if VELK_X86

namespace codecs::avx2 {

int64_t QuotedPrintableEncodedSize(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *QuotedPrintableEncodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                    uint32_t size);

} // namespace codecs::avx2

#endif

#endif
