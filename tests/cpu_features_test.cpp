// cpu_features_test.cpp: which implementation runs, from what the processor answers.
//
// The feature rule is a pure function of recorded CPUID and XGETBV answers,
// so it is checked here on answers of processors and operating systems that
// this machine is not: each row below differs from a granting one in the bit
// that must withhold a feature, so a wrong bit in the rule fails on every
// machine. On x86-64 the rule's answer for this processor is then checked
// against the compiler's own detection, and the chosen implementation against the
// list.
#include "codecs/cpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "codecs/implementations.h"

namespace {

using codecs::kX86AVX2;
using codecs::kX86AVX512;
using codecs::kX86AVX512VBMI2;
using codecs::kX86SSSE3;
using codecs::X86Answers;

// Leaf 1 ECX.
constexpr uint32_t kSSE3 = 1u << 0, kSSSE3 = 1u << 9, kSSE41 = 1u << 19, kSSE42 = 1u << 20;
constexpr uint32_t kPOPCNT = 1u << 23, kXSAVE = 1u << 26, kOSXSAVE = 1u << 27, kAVX = 1u << 28;
// Leaf 7 EBX.
constexpr uint32_t kBMI1 = 1u << 3, kAVX2 = 1u << 5, kBMI2 = 1u << 8, kF = 1u << 16;
constexpr uint32_t kDQ = 1u << 17, kCD = 1u << 28, kBW = 1u << 30, kVL = 1u << 31;
// Leaf 7 ECX.
constexpr uint32_t kVBMI = 1u << 1, kVBMI2 = 1u << 6;
// XCR0: x87, XMM, YMM; opmask, the upper halves of ZMM0..15, ZMM16..31.
constexpr uint32_t kSavesAVX = 0x7, kSavesAVX512 = 0xE7;

constexpr uint32_t kLeaf1Old = kSSE3;                     // before SSSE3
constexpr uint32_t kLeaf1SSSE3 = kSSE3 | kSSSE3 | kSSE41; // SSSE3, no AVX
constexpr uint32_t kLeaf1AVX =
    kSSE3 | kSSSE3 | kSSE41 | kSSE42 | kPOPCNT | kXSAVE | kOSXSAVE | kAVX;
constexpr uint32_t kLeaf7AVX2 = kBMI1 | kAVX2 | kBMI2;
constexpr uint32_t kLeaf7AVX512 = kLeaf7AVX2 | kF | kDQ | kCD | kBW | kVL;

struct Case {
  const char *what;
  X86Answers answers; // maxLeaf, leaf 1 ECX, leaf 7 EBX, leaf 7 ECX, XCR0
  uint32_t features;
  const char *implementation; // the x86-64 implementation that the features pick
};

constexpr uint32_t kAll512 = kX86SSSE3 | kX86AVX2 | kX86AVX512 | kX86AVX512VBMI2;

constexpr Case kCases[] = {
    {"no leaf 1", {0, 0, 0, 0, 0}, 0, "plain"},
    {"before SSSE3", {5, kLeaf1Old, 0, 0, 0}, 0, "plain"},
    {"SSSE3 only", {0xB, kLeaf1SSSE3, 0, 0, 0}, kX86SSSE3, "ssse3"},
    {"AVX without AVX2", {0xD, kLeaf1AVX, 0, 0, kSavesAVX}, kX86SSSE3, "ssse3"},
    {"AVX2", {0xD, kLeaf1AVX, kLeaf7AVX2, 0, kSavesAVX}, kX86SSSE3 | kX86AVX2, "avx2"},
    {"AVX2, highest leaf 6", {6, kLeaf1AVX, kLeaf7AVX2, 0, kSavesAVX}, kX86SSSE3, "ssse3"},
    {"AVX2 without POPCNT",
     {0xD, kLeaf1AVX & ~kPOPCNT, kLeaf7AVX2, 0, kSavesAVX},
     kX86SSSE3,
     "ssse3"},
    {"AVX2 without BMI1", {0xD, kLeaf1AVX, kLeaf7AVX2 & ~kBMI1, 0, kSavesAVX}, kX86SSSE3, "ssse3"},
    {"AVX2 without BMI2", {0xD, kLeaf1AVX, kLeaf7AVX2 & ~kBMI2, 0, kSavesAVX}, kX86SSSE3, "ssse3"},
    {"AVX2, XSAVE not enabled", {0xD, kLeaf1AVX & ~kOSXSAVE, kLeaf7AVX2, 0, 0}, kX86SSSE3, "ssse3"},
    // OSXSAVE alone withholds AVX2, whatever XCR0 says and though the
    // processor has XSAVE (the bit below it).
    {"AVX2, OSXSAVE clear, XCR0 saving YMM",
     {0xD, kLeaf1AVX & ~kOSXSAVE, kLeaf7AVX2, 0, kSavesAVX},
     kX86SSSE3,
     "ssse3"},
    {"AVX2, no AVX bit", {0xD, kLeaf1AVX & ~kAVX, kLeaf7AVX2, 0, kSavesAVX}, kX86SSSE3, "ssse3"},
    {"AVX2, OS saves no YMM", {0xD, kLeaf1AVX, kLeaf7AVX2, 0, 0x3}, kX86SSSE3, "ssse3"},
    {"AVX2, OS saves no XMM", {0xD, kLeaf1AVX, kLeaf7AVX2, 0, 0x5}, kX86SSSE3, "ssse3"},
    {"AVX-512 without VBMI",
     {0xD, kLeaf1AVX, kLeaf7AVX512, 0, kSavesAVX512},
     kX86SSSE3 | kX86AVX2,
     "avx2"},
    {"AVX-512 with VBMI and VBMI2",
     {0xD, kLeaf1AVX, kLeaf7AVX512, kVBMI | kVBMI2, kSavesAVX512},
     kAll512,
     "avx512"},
    {"AVX-512 with VBMI, no VBMI2",
     {0xD, kLeaf1AVX, kLeaf7AVX512, kVBMI, kSavesAVX512},
     kX86SSSE3 | kX86AVX2 | kX86AVX512,
     "avx2"},
    {"AVX-512 with VBMI2, no VBMI",
     {0xD, kLeaf1AVX, kLeaf7AVX512, kVBMI2, kSavesAVX512},
     kX86SSSE3 | kX86AVX2,
     "avx2"},
    {"AVX-512 VBMI, no BW",
     {0xD, kLeaf1AVX, kLeaf7AVX512 & ~kBW, kVBMI | kVBMI2, kSavesAVX512},
     kX86SSSE3 | kX86AVX2,
     "avx2"},
    {"AVX-512 VBMI, no VL",
     {0xD, kLeaf1AVX, kLeaf7AVX512 & ~kVL, kVBMI | kVBMI2, kSavesAVX512},
     kX86SSSE3 | kX86AVX2,
     "avx2"},
    {"AVX-512 VBMI, no DQ",
     {0xD, kLeaf1AVX, kLeaf7AVX512 & ~kDQ, kVBMI | kVBMI2, kSavesAVX512},
     kX86SSSE3 | kX86AVX2,
     "avx2"},
    {"AVX-512 VBMI, no F",
     {0xD, kLeaf1AVX, kLeaf7AVX512 & ~kF, kVBMI | kVBMI2, kSavesAVX512},
     kX86SSSE3 | kX86AVX2,
     "avx2"},
    {"AVX-512, OS saves no ZMM",
     {0xD, kLeaf1AVX, kLeaf7AVX512, kVBMI | kVBMI2, kSavesAVX},
     kX86SSSE3 | kX86AVX2,
     "avx2"},
    {"AVX-512, OS saves no opmask",
     {0xD, kLeaf1AVX, kLeaf7AVX512, kVBMI | kVBMI2, kSavesAVX512 & ~0x20u},
     kX86SSSE3 | kX86AVX2,
     "avx2"},
    {"AVX-512, OS saves no ZMM upper halves",
     {0xD, kLeaf1AVX, kLeaf7AVX512, kVBMI | kVBMI2, kSavesAVX512 & ~0x40u},
     kX86SSSE3 | kX86AVX2,
     "avx2"},
    {"AVX-512, OS saves no ZMM16..31",
     {0xD, kLeaf1AVX, kLeaf7AVX512, kVBMI | kVBMI2, kSavesAVX512 & ~0x80u},
     kX86SSSE3 | kX86AVX2,
     "avx2"},
    {"AVX-512, OS saves no YMM",
     {0xD, kLeaf1AVX, kLeaf7AVX512, kVBMI | kVBMI2, 0xE3},
     kX86SSSE3,
     "ssse3"},
    {"AVX-512 without AVX2's BMI2",
     {0xD, kLeaf1AVX, kLeaf7AVX512 & ~kBMI2, kVBMI | kVBMI2, kSavesAVX512},
     kX86SSSE3,
     "ssse3"},
};

TEST(CpuFeatures, RuleOverRecordedAnswers) {
  for (const Case &c : kCases)
    EXPECT_EQ(codecs::X86FeaturesFrom(c.answers), c.features) << c.what;
}

#if VELK_X86
// Each kind of processor of the table runs its implementation: an implementation needs every
// one of its features, not any.
TEST(CpuFeatures, EachKindOfProcessorGetsItsImplementation) {
  for (const Case &c : kCases)
    EXPECT_STREQ(codecs::PickImplementation(c.features).name, c.implementation) << c.what;
}

// Over the list: each implementation is picked by the features that it needs, and
// not once any one of them is missing; then an earlier implementation runs. So no
// implementation is chosen on a processor that lacks a feature of it.
TEST(CpuFeatures, EachImplementationNeedsAllItsFeatures) {
  const size_t count = sizeof codecs::kImplementations / sizeof codecs::kImplementations[0];
  EXPECT_EQ(&codecs::PickImplementation(~0u), codecs::kImplementations[count - 1]);
  for (size_t i = 0; i < count; ++i) {
    const codecs::Implementation &implementation = *codecs::kImplementations[i];
    EXPECT_EQ(&codecs::PickImplementation(implementation.needs), &implementation)
        << implementation.name;
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
      if ((implementation.needs & bit) == 0)
        continue;
      const codecs::Implementation &pick = codecs::PickImplementation(implementation.needs & ~bit);
      const auto *const *at =
          std::find(codecs::kImplementations, codecs::kImplementations + count, &pick);
      EXPECT_LT(static_cast<size_t>(at - codecs::kImplementations), i)
          << implementation.name << " without feature bit 0x" << std::hex << bit << " picks "
          << pick.name;
    }
  }
}

// The feature bits that the compiler's own detection finds, which asks
// CPUID and XGETBV independently of the module, grouped as the bits are:
// AVX2 with BMI1, BMI2 and POPCNT; AVX-512 F, BW, DQ, VL and VBMI with all
// of that; VBMI2 with all of that.
uint32_t CompilersDetection() {
  __builtin_cpu_init();
  uint32_t features = 0;
  if (__builtin_cpu_supports("ssse3"))
    features |= kX86SSSE3;
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi") ||
      !__builtin_cpu_supports("bmi2") || !__builtin_cpu_supports("popcnt"))
    return features;
  features |= kX86AVX2;
  if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
      !__builtin_cpu_supports("avx512dq") || !__builtin_cpu_supports("avx512vl") ||
      !__builtin_cpu_supports("avx512vbmi"))
    return features;
  features |= kX86AVX512;
  if (__builtin_cpu_supports("avx512vbmi2"))
    features |= kX86AVX512VBMI2;
  return features;
}

// This processor's answer is what the compiler's own detection finds.
TEST(CpuFeatures, ThisProcessorMatchesTheCompilersDetection) {
  const uint32_t features = codecs::X86Features();
  EXPECT_EQ(features, CompilersDetection());
  EXPECT_EQ(codecs::X86Features(), features) << "the answer is kept";
}

// Each implementation is runnable here exactly when the compiler's own detection
// finds every feature that it needs; the plain one everywhere.
TEST(CpuFeatures, RunnableHereByTheCompilersDetection) {
  const uint32_t detected = CompilersDetection();
  const struct {
    const codecs::Implementation *implementation;
    bool runnable;
  } rows[] = {
      {&codecs::kPlainImplementation, true},
      {&codecs::kSSSE3Implementation, (detected & kX86SSSE3) != 0},
      {&codecs::kAVX2Implementation, (detected & kX86AVX2) != 0},
      {&codecs::kAVX512Implementation,
       (detected & kX86AVX512) != 0 && (detected & kX86AVX512VBMI2) != 0},
  };
  for (const auto &row : rows)
    EXPECT_EQ(codecs::Runnable(*row.implementation), row.runnable) << row.implementation->name;
}
#endif

// The frame's implementation is the one the rule picks for this processor (on
// AArch64, with no x86 features, the last of the list).
TEST(CpuFeatures, ChosenImplementationIsTheRulesPick) {
  const codecs::Implementation &chosen = codecs::ChosenImplementation();
  EXPECT_TRUE(codecs::Runnable(chosen));
  EXPECT_EQ(&chosen, &codecs::PickImplementation(codecs::X86Features())) << chosen.name;
  std::printf("chosen implementation: %s\n", chosen.name);
}

} // namespace
