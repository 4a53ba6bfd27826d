// implementations.cpp: the plain implementation, and the choice among the implementations.
//
// On x86-64 the choice is made on the first call and kept in
// gChosenImplementation, null until then (implementations.h reads it
// inline); loads and stores are relaxed atomics, since every racing first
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

const Implementation *gChosenImplementation = nullptr;

// The last runnable implementation, found on the first call and kept.
const Implementation &ChooseImplementation() {
  const Implementation &chosen = PickImplementation(X86Features());
  __atomic_store_n(&gChosenImplementation, &chosen, __ATOMIC_RELAXED);
  return chosen;
}

#endif

} // namespace codecs
