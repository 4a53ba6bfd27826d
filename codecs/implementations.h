// implementations.h: the list of every implementation built into this image,
// and the one chosen for this processor.
//
// Each implementation is one constant Implementation (codec.h): the plain passes
// (kPlainImplementation, the reference, on every processor), and one per
// instruction set whose file is built for this image's processor: SSSE3,
// AVX2 and AVX-512 on x86-64 (simd/isa/ssse3.cpp, avx2.cpp, avx512.cpp),
// NEON on AArch64 (simd/isa/neon.cpp). Every implementation gives the same bytes for every input.
//
// The choice: on AArch64 NEON, fixed when the module is built, since NEON is
// part of the base instruction set there; on x86-64 the widest implementation that
// the processor can run, by what CPUID reports (cpu.h), asked once and kept
// in a word of zero-filled storage (no initialiser runs, which a module
// without a C runtime could not do anyway); on any other processor the plain
// passes. The method table reads the chosen implementation's passes directly.
//
// Left out on purpose: any way to force a choice from outside. Instead the
// suites, fuzzers and benchmarks iterate kImplementations, running each
// implementation that the processor can run; the suites and the passes'
// fuzzer also run portable builds over SIMDe, which run on every processor
// with AVX2 (tests/support/portable_implementations.h); and the choice itself is
// tested through PickImplementation over a table of processors' features.
#ifndef VELK_CODECS_IMPLEMENTATIONS_H
#define VELK_CODECS_IMPLEMENTATIONS_H

// The plain passes, a header for each codec of the list: without its
// header, a codec's row of PlainPasses does not compile.
#include "codecs/base64.h"
#include "codecs/codec.h"
#include "codecs/cpu.h"
#include "codecs/quoted_printable.h"
#include "codecs/url_component.h"

namespace codecs {

// A kernel set names, for each codec of the list, a member of that codec's
// name with the four passes of its two methods:
//
//   struct Kernels {
//     struct Base64 {
//       static constexpr SizePassFn EncodedSize = ...;
//       static constexpr WritePassFn EncodeWrite = ...;
//       static constexpr SizePassFn DecodedSize = ...;
//       static constexpr WritePassFn DecodeWrite = ...;
//     };
//     using QuotedPrintable = PlainPasses::QuotedPrintable; // no kernel here
//     ...
//   };
//
// PlainPasses is the kernel set of the plain passes; a codec without a
// kernel for an instruction set takes its member, in one line.
struct PlainPasses {
#define VELK_PLAIN_PASSES(Codec, ns)                                                               \
  struct Codec {                                                                                   \
    static constexpr SizePassFn EncodedSize = ns::EncodedSize;                                     \
    static constexpr WritePassFn EncodeWrite = ns::EncodeWrite;                                    \
    static constexpr SizePassFn DecodedSize = ns::DecodedSize;                                     \
    static constexpr WritePassFn DecodeWrite = ns::DecodeWrite;                                    \
  };
  VELK_CODECS(VELK_PLAIN_PASSES)
#undef VELK_PLAIN_PASSES
};

// The implementation of a kernel set: every pass of every method, in the order of the
// list. A set that lacks a codec or a pass does not compile.
template <class Kernels>
constexpr Implementation MakeImplementation(const char *name, uint32_t needs) {
  return {name,
          needs,
          {
#define VELK_KERNEL_PASSES(Codec, ns)                                                              \
  {Kernels::Codec::EncodedSize, Kernels::Codec::EncodeWrite},                                      \
      {Kernels::Codec::DecodedSize, Kernels::Codec::DecodeWrite},
              VELK_CODECS(VELK_KERNEL_PASSES)
#undef VELK_KERNEL_PASSES
          }};
}

// The implementations, each defined in its own file.
extern const Implementation kPlainImplementation;
#if VELK_X86
extern const Implementation kSSSE3Implementation;
extern const Implementation kAVX2Implementation;
extern const Implementation kAVX512Implementation;
#endif
#if VELK_NEON
extern const Implementation kNEONImplementation;
#endif

// Every implementation of this image, the plain one first and each after those that
// it is preferred to.
inline constexpr const Implementation *kImplementations[] = {
    &kPlainImplementation,
#if VELK_X86
    &kSSSE3Implementation, &kAVX2Implementation, &kAVX512Implementation,
#endif
#if VELK_NEON
    &kNEONImplementation,
#endif
};

// Whether this processor can run the implementation's passes: whether it reports
// every feature that the implementation needs.
bool Runnable(const Implementation &implementation);

// The last implementation of kImplementations whose needs the feature bits cover,
// the plain one if no other: the choice for a processor that reports
// features (cpu.h), a pure function so that it can be checked for the
// features of any processor.
const Implementation &PickImplementation(uint32_t features);

// The implementation chosen for this processor: PickImplementation of its
// features on x86-64, the last of kImplementations elsewhere. Every method
// call reads it, so the read is inline: on x86-64 one load of
// gChosenImplementation, null until ChooseImplementation has run once
// (zero-filled storage); a relaxed atomic, since every racing first call
// stores the same address of constant data.
#if VELK_X86
extern const Implementation *gChosenImplementation;

// Picks the implementation for this processor's features, keeps it in
// gChosenImplementation and returns it.
const Implementation &ChooseImplementation();

inline const Implementation &ChosenImplementation() {
  const Implementation *chosen = __atomic_load_n(&gChosenImplementation, __ATOMIC_RELAXED);
  if (__builtin_expect(chosen == nullptr, 0))
    return ChooseImplementation();
  return *chosen;
}
#else
// Every implementation of this image runs on every processor that runs the
// image.
inline const Implementation &ChosenImplementation() {
  return *kImplementations[sizeof kImplementations / sizeof kImplementations[0] - 1];
}
#endif

} // namespace codecs

#endif
