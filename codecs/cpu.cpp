// cpu.cpp: asks an x86-64 processor once which vector instructions it has.
//
// The answer lives in gX86Features, zero until the first call; bit
// kDetected marks it as filled, so a processor without any of the features
// is not asked again on every call. Loads and stores are relaxed atomics:
// every racing first call computes the same word.
#include "codecs/cpu.h"

namespace codecs {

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

// Works out the feature bits from CPUID leaves 1 and 7.
uint32_t Detect() {
  uint32_t features = kDetected;
  const uint32_t maxLeaf = CpuId(0, 0).eax;
  if (maxLeaf < 1)
    return features;
  const CpuIdWords leaf1 = CpuId(1, 0);
  if (leaf1.ecx & (1u << 9)) // SSSE3
    features |= kX86SSSE3;
  const bool popcnt = (leaf1.ecx & (1u << 23)) != 0;
  const bool osxsave = (leaf1.ecx & (1u << 27)) != 0;
  const bool avx = (leaf1.ecx & (1u << 28)) != 0;
  if (maxLeaf < 7 || !popcnt || !osxsave || !avx)
    return features;
  // The operating system must save both XMM (bit 1) and YMM (bit 2) state.
  if ((ControlRegister0() & 6u) != 6u)
    return features;
  const CpuIdWords leaf7 = CpuId(7, 0);
  const bool bmi1 = (leaf7.ebx & (1u << 3)) != 0;
  const bool avx2 = (leaf7.ebx & (1u << 5)) != 0;
  const bool bmi2 = (leaf7.ebx & (1u << 8)) != 0;
  if (avx2 && bmi1 && bmi2)
    features |= kX86AVX2;
  return features;
}

} // namespace

// The bits of Detect, asked for on the first call and kept.
uint32_t X86Features() {
  uint32_t features = __atomic_load_n(&gX86Features, __ATOMIC_RELAXED);
  if (features == 0) {
    features = Detect();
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
