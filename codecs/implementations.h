// implementations.h: the list of every implementation built into this image,
// and the one chosen for this processor.
//
// Each implementation is one constant record (codec.h): the plain passes
// (kPlainImplementation, the reference, on every processor), and one per
// instruction set whose file is built for this image's processor: SSSE3 and
// AVX2 on x86-64 (simd/ssse3.cpp, simd/avx2.cpp), NEON on AArch64
// (simd/neon.cpp). Every record gives the same bytes for every input.
//
// The choice: on AArch64 NEON, fixed when the module is built, since NEON is
// part of the base instruction set there; on x86-64 the widest record that
// the processor can run, by what CPUID reports (cpu.h), asked once and kept
// in a word of zero-filled storage (no initialiser runs, which a module
// without a C runtime could not do anyway); on any other processor the plain
// passes. The method table reads the chosen record's passes directly.
//
// Left out on purpose: any way to force a choice from outside. Tests,
// fuzzers and benchmarks iterate kImplementations instead, running each
// record that the processor can run.
#ifndef VELK_CODECS_IMPLEMENTATIONS_H
#define VELK_CODECS_IMPLEMENTATIONS_H

#include "codecs/codec.h"
#include "codecs/cpu.h"

namespace codecs {

// The records, each defined in its own file.
extern const Implementation kPlainImplementation;
#if VELK_X86
extern const Implementation kSSSE3Implementation;
extern const Implementation kAVX2Implementation;
// Built (simd/avx512.cpp) but not yet in the list: no processor with
// AVX-512 has run the suites over it. Its row goes after AVX2's once one has.
extern const Implementation kAVX512Implementation;
#endif
#if VELK_NEON
extern const Implementation kNEONImplementation;
#endif

// Every record of this image, the plain one first and each after those that
// it is preferred to.
inline constexpr const Implementation *kImplementations[] = {
    &kPlainImplementation,
#if VELK_X86
    &kSSSE3Implementation,
    &kAVX2Implementation,
#endif
#if VELK_NEON
    &kNEONImplementation,
#endif
};

// Whether this processor can run the record's passes.
bool Runnable(const Implementation &implementation);

// The last record of kImplementations that this processor can run.
const Implementation &ChosenImplementation();

} // namespace codecs

#endif
