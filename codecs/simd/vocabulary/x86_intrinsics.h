// x86_intrinsics.h: the compilers' documented x86 intrinsics that the
// vocabularies (x86_sse.h, x86_avx2.h, x86_avx512.h) are written with.
//
// Each sub-header is included by name, so that the intrinsics are declared
// whatever instruction set the file is compiled for: in MSVC mode clang's
// <immintrin.h> declares only those of the instruction sets that the whole
// file targets, and the vocabularies are used inside the instruction-set
// regions of cpu.h instead. <immintrin.h> comes first, since the 256-bit
// and 512-bit sub-headers may be included only after it. None of these
// headers needs a C runtime: they compile freestanding. Include before a
// region opens.
#ifndef VELK_CODECS_SIMD_VOCABULARY_X86_INTRINSICS_H
#define VELK_CODECS_SIMD_VOCABULARY_X86_INTRINSICS_H

#include <immintrin.h>

#include <avx2intrin.h>
#include <avx512bwintrin.h>
#include <avx512fintrin.h>
#include <avx512vbmi2intrin.h>
#include <avx512vbmiintrin.h>
#include <avxintrin.h>
#include <bmi2intrin.h>
#include <emmintrin.h>
#include <tmmintrin.h>

#endif
