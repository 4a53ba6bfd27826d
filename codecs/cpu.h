// cpu.h: which vector instructions the implementations in codecs/simd/ may use.
//
// On AArch64 the choice is made when the module is built: NEON is part of
// the base instruction set there, so VELK_NEON is 1 and nothing is asked at
// run time. On x86-64 the processor is asked once, by the CPUID instruction
// (and XGETBV, for whether the operating system saves the 256-bit and
// 512-bit registers and the opmask registers), and the answer is kept in a word that starts as 0 in
// zero-filled storage: no initialiser runs, which a module without a C
// runtime could not do anyway. Racing first calls store the same answer.
//
// Left out on purpose: any way to force a choice from outside; how tests
// reach each implementation instead is told in implementations.h.
#ifndef VELK_CODECS_CPU_H
#define VELK_CODECS_CPU_H

#include <stdint.h>

#if defined(__x86_64__) || defined(_M_X64)
#define VELK_X86 1
#else
#define VELK_X86 0
#endif

#if defined(__aarch64__) || defined(_M_ARM64)
#define VELK_NEON 1
#else
#define VELK_NEON 0
#endif

// Regions of x86-64 code that may use SSSE3, AVX2 with POPCNT, BMI1 and
// BMI2, or those with AVX-512 F, BW, DQ, VL, VBMI and VBMI2 as well: every function defined between
// a BEGIN and VELK_X86_REGION_END carries the target attribute, so no file needs instruction-set
// flags of its own. Only the instruction-set files (simd/isa/ssse3.cpp, avx2.cpp, avx512.cpp)
// open a region, after every header that is shared with other files, so that no inline function
// that another file may also emit is ever compiled for the wider instruction set. Each _Pragma
// takes one string literal, which must stay unbroken.
// clang-format off
#if VELK_X86
#if defined(__clang__)
#define VELK_X86_REGION_BEGIN_SSSE3 \
  _Pragma("clang attribute push(__attribute__((target(\"ssse3\"))), apply_to = function)")
#define VELK_X86_REGION_BEGIN_AVX2 \
  _Pragma("clang attribute push(__attribute__((target(\"avx2,popcnt,bmi,bmi2\"))), apply_to = function)")
#define VELK_X86_REGION_BEGIN_AVX512 \
  _Pragma("clang attribute push(__attribute__((target(\"avx2,popcnt,bmi,bmi2,avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx512vbmi2\"))), apply_to = function)")
#define VELK_X86_REGION_END _Pragma("clang attribute pop")
#else
#define VELK_X86_REGION_BEGIN_SSSE3 _Pragma("GCC push_options") _Pragma("GCC target(\"ssse3\")")
#define VELK_X86_REGION_BEGIN_AVX2 \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,popcnt,bmi,bmi2\")")
#define VELK_X86_REGION_BEGIN_AVX512 \
  _Pragma("GCC push_options") \
  _Pragma("GCC target(\"avx2,popcnt,bmi,bmi2,avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx512vbmi2\")")
#define VELK_X86_REGION_END _Pragma("GCC pop_options")
#endif
#endif
// clang-format on

// For the small steps of the vector loops, which must be inlined into their
// loops to be worth anything.
#define VELK_ALWAYS_INLINE __attribute__((always_inline)) inline

namespace codecs {

// Feature bits of X86Features.
constexpr uint32_t kX86SSSE3 = 1u << 0;
// AVX2 together with POPCNT, BMI1 and BMI2, and 256-bit registers that the
// operating system saves; every processor with AVX2 has the other three.
constexpr uint32_t kX86AVX2 = 1u << 1;
// AVX-512 F, BW, DQ, VL and VBMI, with everything of kX86AVX2, and opmask
// and 512-bit registers that the operating system saves. Every processor
// with VBMI has DQ; the compilers use DQ's forms of some 128-bit and 256-bit
// moves whenever the target allows, so the implementation needs it.
constexpr uint32_t kX86AVX512 = 1u << 2;
// AVX-512 VBMI2 (byte compress and expand), granted only with kX86AVX512.
constexpr uint32_t kX86AVX512VBMI2 = 1u << 3;

// What the processor and the operating system answered, as the feature rule
// reads it: CPUID's highest leaf, leaf 1's ECX, leaf 7 (subleaf 0)'s EBX
// and ECX, and the low word of XCR0 (read only where leaf 1 reports
// OSXSAVE; 0 otherwise).
struct X86Answers {
  uint32_t maxLeaf;
  uint32_t leaf1Ecx;
  uint32_t leaf7Ebx;
  uint32_t leaf7Ecx;
  uint32_t xcr0;
};

// The feature bits that the answers grant: each a pure function of them, so
// that the rule can be checked against recorded answers of any processor.
uint32_t X86FeaturesFrom(const X86Answers &answers);

// The vector instruction sets of this x86-64 processor that the implementations
// use; 0 on every other processor.
uint32_t X86Features();

} // namespace codecs

#endif
