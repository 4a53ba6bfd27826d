// emulated_wide_kernels.h: a record whose Base64 passes are the AVX-512
// kernels over a vocabulary of plain loops (emulated_wide_kernels.cpp), for
// the suites to run beside the records of the list on x86-64 processors
// with AVX2; its other methods are the plain passes.
#ifndef VELK_TESTS_EMULATED_WIDE_KERNELS_H
#define VELK_TESTS_EMULATED_WIDE_KERNELS_H

#include "codecs/codec.h"
#include "codecs/cpu.h"

#if VELK_X86
namespace velkpasses {
extern const codecs::Implementation kEmulatedWideImplementation;
} // namespace velkpasses
#endif

#endif
