// cpu_features_test.cpp: which record runs, from what the processor answers.
//
// The feature rule is a pure function of recorded CPUID and XGETBV answers,
// so it is checked here on answers of processors and operating systems that
// this machine is not: each row below differs from a granting one in the bit
// that must withhold a feature, so a wrong bit in the rule fails on every
// machine. On x86-64 the rule's answer for this processor is then checked
// against the compiler's own detection, and the chosen record against the
// list.
#include "codecs/cpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "codecs/implementations.h"

namespace {

using codecs::kX86AVX2;
using codecs::kX86AVX512;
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
};

constexpr Case kCases[] = {
    {"no leaf 1", {0, 0, 0, 0, 0}, 0},
    {"before SSSE3", {5, kLeaf1Old, 0, 0, 0}, 0},
    {"SSSE3 only", {0xB, kLeaf1SSSE3, 0, 0, 0}, kX86SSSE3},
    {"AVX without AVX2", {0xD, kLeaf1AVX, 0, 0, kSavesAVX}, kX86SSSE3},
    {"AVX2", {0xD, kLeaf1AVX, kLeaf7AVX2, 0, kSavesAVX}, kX86SSSE3 | kX86AVX2},
    {"AVX2, highest leaf 6", {6, kLeaf1AVX, kLeaf7AVX2, 0, kSavesAVX}, kX86SSSE3},
    {"AVX2 without POPCNT", {0xD, kLeaf1AVX & ~kPOPCNT, kLeaf7AVX2, 0, kSavesAVX}, kX86SSSE3},
    {"AVX2 without BMI1", {0xD, kLeaf1AVX, kLeaf7AVX2 & ~kBMI1, 0, kSavesAVX}, kX86SSSE3},
    {"AVX2 without BMI2", {0xD, kLeaf1AVX, kLeaf7AVX2 & ~kBMI2, 0, kSavesAVX}, kX86SSSE3},
    {"AVX2, XSAVE not enabled", {0xD, kLeaf1AVX & ~kOSXSAVE, kLeaf7AVX2, 0, 0}, kX86SSSE3},
    {"AVX2, no AVX bit", {0xD, kLeaf1AVX & ~kAVX, kLeaf7AVX2, 0, kSavesAVX}, kX86SSSE3},
    {"AVX2, OS saves no YMM", {0xD, kLeaf1AVX, kLeaf7AVX2, 0, 0x3}, kX86SSSE3},
    {"AVX2, OS saves no XMM", {0xD, kLeaf1AVX, kLeaf7AVX2, 0, 0x5}, kX86SSSE3},
    {"AVX-512 without VBMI", {0xD, kLeaf1AVX, kLeaf7AVX512, 0, kSavesAVX512}, kX86SSSE3 | kX86AVX2},
    {"AVX-512 with VBMI",
     {0xD, kLeaf1AVX, kLeaf7AVX512, kVBMI | kVBMI2, kSavesAVX512},
     kX86SSSE3 | kX86AVX2 | kX86AVX512},
    {"AVX-512 VBMI, no BW",
     {0xD, kLeaf1AVX, kLeaf7AVX512 & ~kBW, kVBMI, kSavesAVX512},
     kX86SSSE3 | kX86AVX2},
    {"AVX-512 VBMI, no VL",
     {0xD, kLeaf1AVX, kLeaf7AVX512 & ~kVL, kVBMI, kSavesAVX512},
     kX86SSSE3 | kX86AVX2},
    {"AVX-512 VBMI, no DQ",
     {0xD, kLeaf1AVX, kLeaf7AVX512 & ~kDQ, kVBMI, kSavesAVX512},
     kX86SSSE3 | kX86AVX2},
    {"AVX-512 VBMI, no F",
     {0xD, kLeaf1AVX, kLeaf7AVX512 & ~kF, kVBMI, kSavesAVX512},
     kX86SSSE3 | kX86AVX2},
    {"AVX-512, OS saves no ZMM",
     {0xD, kLeaf1AVX, kLeaf7AVX512, kVBMI, kSavesAVX},
     kX86SSSE3 | kX86AVX2},
    {"AVX-512, OS saves no opmask",
     {0xD, kLeaf1AVX, kLeaf7AVX512, kVBMI, kSavesAVX512 & ~0x20u},
     kX86SSSE3 | kX86AVX2},
    {"AVX-512, OS saves no ZMM upper halves",
     {0xD, kLeaf1AVX, kLeaf7AVX512, kVBMI, kSavesAVX512 & ~0x40u},
     kX86SSSE3 | kX86AVX2},
    {"AVX-512, OS saves no ZMM16..31",
     {0xD, kLeaf1AVX, kLeaf7AVX512, kVBMI, kSavesAVX512 & ~0x80u},
     kX86SSSE3 | kX86AVX2},
    {"AVX-512, OS saves no YMM", {0xD, kLeaf1AVX, kLeaf7AVX512, kVBMI, 0xE3}, kX86SSSE3},
    {"AVX-512 without AVX2's BMI2",
     {0xD, kLeaf1AVX, kLeaf7AVX512 & ~kBMI2, kVBMI, kSavesAVX512},
     kX86SSSE3},
};

TEST(CpuFeatures, RuleOverRecordedAnswers) {
  for (const Case &c : kCases)
    EXPECT_EQ(codecs::X86FeaturesFrom(c.answers), c.features) << c.what;
}

// The record that the rule picks: the last of the list whose needs the
// features cover.
const codecs::Implementation *PickFor(uint32_t features) {
  const codecs::Implementation *pick = codecs::kImplementations[0];
  for (const codecs::Implementation *implementation : codecs::kImplementations)
    if ((features & implementation->needs) == implementation->needs)
      pick = implementation;
  return pick;
}

#if VELK_X86
// Each processor kind of the table runs the record of its widest features,
// whatever it lacks: one row per record.
TEST(CpuFeatures, EachKindOfProcessorGetsItsRecord) {
  const struct {
    uint32_t features;
    const codecs::Implementation *record;
  } rows[] = {
      {0, &codecs::kPlainImplementation},
      {kX86SSSE3, &codecs::kSSSE3Implementation},
      {kX86SSSE3 | kX86AVX2, &codecs::kAVX2Implementation},
      {kX86SSSE3 | kX86AVX2 | kX86AVX512, &codecs::kAVX2Implementation}, // AVX-512 not listed yet
  };
  for (const auto &row : rows)
    EXPECT_EQ(PickFor(row.features), row.record) << row.record->name;
}

// This processor's answer is what the compiler's own detection finds, which
// asks CPUID and XGETBV independently of the module.
TEST(CpuFeatures, ThisProcessorMatchesTheCompilersDetection) {
  __builtin_cpu_init();
  const uint32_t features = codecs::X86Features();
  EXPECT_EQ((features & kX86SSSE3) != 0, __builtin_cpu_supports("ssse3") != 0);
  EXPECT_EQ((features & kX86AVX2) != 0, __builtin_cpu_supports("avx2") &&
                                            __builtin_cpu_supports("bmi2") &&
                                            __builtin_cpu_supports("popcnt"));
  EXPECT_EQ((features & kX86AVX512) != 0,
            __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                __builtin_cpu_supports("avx512vbmi") && (features & kX86AVX2) != 0);
  EXPECT_EQ(codecs::X86Features(), features) << "the answer is kept";
}
#endif

// The frame's record is the one the rule picks for this processor (on
// AArch64, with no x86 features, the last of the list).
TEST(CpuFeatures, ChosenRecordIsTheRulesPick) {
  const codecs::Implementation &chosen = codecs::ChosenImplementation();
  EXPECT_TRUE(codecs::Runnable(chosen));
  EXPECT_EQ(&chosen, PickFor(codecs::X86Features())) << chosen.name;
  std::printf("chosen record: %s\n", chosen.name);
}

} // namespace
