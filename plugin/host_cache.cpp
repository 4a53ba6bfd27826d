// host_cache.cpp: the one HostEntryCache, and the two lookup rules that fill it.
//
// The cache lives in zero-filled static storage: no constructor runs, which a
// module without a C runtime could not do anyway.
#include "plugin/host_cache.h"

namespace plugin {

HostEntryCache gHostEntryCache;

namespace {

inline void *LoadSlot(void *const *word) {
  return __atomic_load_n(word, __ATOMIC_RELAXED);
}

inline void StoreSlot(void **word, void *value) {
  __atomic_store_n(word, value, __ATOMIC_RELAXED);
}

// Fills an empty slot with value and returns what the slot holds then: value,
// or the address that a racing first call stored before it.
inline void *FillSlot(void **word, void *value) {
  void *expected = nullptr;
  if (__atomic_compare_exchange_n(word, &expected, value, false, __ATOMIC_RELAXED,
                                  __ATOMIC_RELAXED))
    return value;
  return expected;
}

} // namespace

void StoreResolver(VELKResolver resolver) {
  StoreSlot(&gHostEntryCache.resolver, reinterpret_cast<void *>(resolver));
}

void *Resolve(const char *name) {
  const VELKResolver resolver = reinterpret_cast<VELKResolver>(LoadSlot(&gHostEntryCache.resolver));
  return resolver == nullptr ? nullptr : resolver(name);
}

void *HostEntryAddress(HostSlot slot) {
  void *address = LoadSlot(&gHostEntryCache.slot[slot]);
  if (address != nullptr)
    return address;
  const HostEntryRow &row = kHostEntryRows[slot];
  if (row.lookup == kLookupMethod) {
    // Global method rule: load it through VELKLoadGlobalMethod, itself an entry.
    const VELKLoadGlobalMethodFn load =
        reinterpret_cast<VELKLoadGlobalMethodFn>(HostEntryAddress(kSlotVELKLoadGlobalMethod));
    if (load == nullptr)
      return nullptr;
    address = load(nullptr, row.text);
  } else {
    // Host entry rule: ask the resolver by name.
    address = Resolve(row.text);
    if (row.lookup == kLookupEntryOnce)
      return address;
  }
  // A slot changes once: the first answer stays, and a racing caller whose
  // answer differs (a fresh thunk per lookup) uses the one that stayed.
  if (address != nullptr)
    address = FillSlot(&gHostEntryCache.slot[slot], address);
  return address;
}

} // namespace plugin
