// implementations.cpp: the plain implementation, and the choice among the implementations.
//
// On x86-64 the choice is made on the first call and kept in gChosen, null
// until then; loads and stores are relaxed atomics, since every racing first
// call stores the same address of constant data. Elsewhere it is fixed when
// the module is built.
#include "codecs/implementations.h"

namespace codecs {

constinit const Implementation kPlainImplementation = MakeImplementation<PlainPasses>("plain", 0);

namespace {

// Whether the feature bits cover every need of the implementation.
bool Covers(uint32_t features, const Implementation &implementation) {
  return (features & implementation.needs) == implementation.needs;
}

} // namespace

bool Runnable(const Implementation &implementation) {
  return Covers(X86Features(), implementation);
}

const Implementation &PickImplementation(uint32_t features) {
  const Implementation *pick = kImplementations[0];
  for (const Implementation *implementation : kImplementations)
    if (Covers(features, *implementation))
      pick = implementation;
  return *pick;
}

#if VELK_X86

namespace {

const Implementation *gChosen = nullptr;

} // namespace

// The last runnable implementation, found on the first call and kept.
const Implementation &ChosenImplementation() {
  const Implementation *chosen = __atomic_load_n(&gChosen, __ATOMIC_RELAXED);
  if (chosen == nullptr) {
    chosen = &PickImplementation(X86Features());
    __atomic_store_n(&gChosen, chosen, __ATOMIC_RELAXED);
  }
  return *chosen;
}

#else

// Every implementation of this image runs on every processor that runs the image.
const Implementation &ChosenImplementation() {
  constexpr uint32_t kLast = sizeof kImplementations / sizeof kImplementations[0] - 1;
  return *kImplementations[kLast];
}

#endif

} // namespace codecs
