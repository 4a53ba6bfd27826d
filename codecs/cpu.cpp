// cpu.cpp: asks an x86-64 processor once which vector instructions it has.
//
// The answer lives in gX86Features, zero until the first call; bit
// kDetected marks it as filled, so a processor without any of the features
// is not asked again on every call. Loads and stores are relaxed atomics:
// every racing first call computes the same word. The rule that turns the
// processor's answers into feature bits is X86FeaturesFrom, built on every
// processor so that its tests run everywhere.
#include "codecs/cpu.h"

namespace codecs {

namespace {

// Whether every bit of mask is set in word.
constexpr bool HasAll(uint32_t word, uint32_t mask) {
  return (word & mask) == mask;
}

// Leaf 1, ECX.
constexpr uint32_t kLeaf1SSSE3 = 1u << 9;
constexpr uint32_t kLeaf1POPCNT = 1u << 23;
constexpr uint32_t kLeaf1OSXSAVE = 1u << 27;
constexpr uint32_t kLeaf1AVX = 1u << 28;
// Leaf 7, EBX.
constexpr uint32_t kLeaf7BMI1 = 1u << 3;
constexpr uint32_t kLeaf7AVX2 = 1u << 5;
constexpr uint32_t kLeaf7BMI2 = 1u << 8;
constexpr uint32_t kLeaf7AVX512F = 1u << 16;
constexpr uint32_t kLeaf7AVX512DQ = 1u << 17;
constexpr uint32_t kLeaf7AVX512BW = 1u << 30;
constexpr uint32_t kLeaf7AVX512VL = 1u << 31;
// Leaf 7, ECX.
constexpr uint32_t kLeaf7AVX512VBMI = 1u << 1;
constexpr uint32_t kLeaf7AVX512VBMI2 = 1u << 6;
// XCR0: the register states that the operating system saves.
constexpr uint32_t kSavesXMM = 1u << 1;
constexpr uint32_t kSavesYMM = 1u << 2;
constexpr uint32_t kSavesOpmask = 1u << 5;
constexpr uint32_t kSavesZMMHigh256 = 1u << 6; // the upper halves of ZMM0..15
constexpr uint32_t kSavesZMMHigh16 = 1u << 7;  // ZMM16..31

} // namespace

uint32_t X86FeaturesFrom(const X86Answers &answers) {
  uint32_t features = 0;
  if (answers.maxLeaf < 1)
    return features;
  if (HasAll(answers.leaf1Ecx, kLeaf1SSSE3))
    features |= kX86SSSE3;
  if (answers.maxLeaf < 7 || !HasAll(answers.leaf1Ecx, kLeaf1POPCNT | kLeaf1OSXSAVE | kLeaf1AVX))
    return features;
  if (!HasAll(answers.xcr0, kSavesXMM | kSavesYMM) ||
      !HasAll(answers.leaf7Ebx, kLeaf7AVX2 | kLeaf7BMI1 | kLeaf7BMI2))
    return features;
  features |= kX86AVX2;
  if (!HasAll(answers.xcr0, kSavesOpmask | kSavesZMMHigh256 | kSavesZMMHigh16) ||
      !HasAll(answers.leaf7Ebx, kLeaf7AVX512F | kLeaf7AVX512BW | kLeaf7AVX512DQ | kLeaf7AVX512VL) ||
      !HasAll(answers.leaf7Ecx, kLeaf7AVX512VBMI))
    return features;
  features |= kX86AVX512;
  if (HasAll(answers.leaf7Ecx, kLeaf7AVX512VBMI2))
    features |= kX86AVX512VBMI2;
  return features;
}

#if VELK_X86

namespace {

// Marks gX86Features as filled in.
constexpr uint32_t kDetected = 1u << 31;

uint32_t gX86Features = 0;

// The four registers that CPUID answers for a leaf and subleaf.
struct CpuIdWords {
  uint32_t eax, ebx, ecx, edx;
};

// Runs CPUID for leaf and subleaf.
CpuIdWords CpuId(uint32_t leaf, uint32_t subleaf) {
  CpuIdWords w;
  __asm__ volatile("cpuid"
                   : "=a"(w.eax), "=b"(w.ebx), "=c"(w.ecx), "=d"(w.edx)
                   : "a"(leaf), "c"(subleaf));
  return w;
}

// The low word of extended control register 0: which register states the
// operating system saves on a context switch.
uint32_t ControlRegister0() {
  uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

// Asks this processor what X86FeaturesFrom reads; XGETBV only where the
// operating system has enabled it (OSXSAVE), since it faults otherwise.
X86Answers AskProcessor() {
  X86Answers answers{};
  answers.maxLeaf = CpuId(0, 0).eax;
  if (answers.maxLeaf >= 1)
    answers.leaf1Ecx = CpuId(1, 0).ecx;
  if (answers.maxLeaf >= 7) {
    const CpuIdWords leaf7 = CpuId(7, 0);
    answers.leaf7Ebx = leaf7.ebx;
    answers.leaf7Ecx = leaf7.ecx;
  }
  if (HasAll(answers.leaf1Ecx, kLeaf1OSXSAVE))
    answers.xcr0 = ControlRegister0();
  return answers;
}

} // namespace

// The bits of this processor's answers, asked for on the first call and kept.
uint32_t X86Features() {
  uint32_t features = __atomic_load_n(&gX86Features, __ATOMIC_RELAXED);
  if (features == 0) {
    features = X86FeaturesFrom(AskProcessor()) | kDetected;
    __atomic_store_n(&gX86Features, features, __ATOMIC_RELAXED);
  }
  return features & ~kDetected;
}

#else

// No x86-64 processor: no x86 features.
uint32_t X86Features() {
  return 0;
}

#endif

} // namespace codecs
