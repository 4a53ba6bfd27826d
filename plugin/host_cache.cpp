// host_cache.cpp: the one HostEntryCache, and the two lookup rules that fill it.
//
// The cache lives in zero-filled static storage: no constructor runs, which a
// module without a C runtime could not do anyway.
#include "plugin/host_cache.h"

namespace plugin {

HostEntryCache gHostEntryCache;

namespace {

// The lookup text of each slot: an entry's name or a method's declaration.
const char *const kSlotText[kHostSlotCount] = {
#define VELK_TEXT_Once(text)
#define VELK_TEXT_Entry(text) text,
#define VELK_TEXT_Method(text) text,
#define VELK_TEXT(kind, Name, text, Ret, Params, Args) VELK_TEXT_##kind(text)
    VELK_HOST_ENTRIES(VELK_TEXT)
#undef VELK_TEXT
#undef VELK_TEXT_Method
#undef VELK_TEXT_Entry
#undef VELK_TEXT_Once
};

// Whether a slot holds a host-language method rather than a host entry.
const bool kSlotIsMethod[kHostSlotCount] = {
#define VELK_IS_METHOD_Once
#define VELK_IS_METHOD_Entry false,
#define VELK_IS_METHOD_Method true,
#define VELK_IS_METHOD(kind, Name, text, Ret, Params, Args) VELK_IS_METHOD_##kind
    VELK_HOST_ENTRIES(VELK_IS_METHOD)
#undef VELK_IS_METHOD
#undef VELK_IS_METHOD_Method
#undef VELK_IS_METHOD_Entry
#undef VELK_IS_METHOD_Once
};

inline void *LoadSlot(void *const *word) {
  return __atomic_load_n(word, __ATOMIC_RELAXED);
}

inline void StoreSlot(void **word, void *value) {
  __atomic_store_n(word, value, __ATOMIC_RELAXED);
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
  if (kSlotIsMethod[slot]) {
    // Global method rule: load it through VELKLoadGlobalMethod, itself an entry.
    const VELKLoadGlobalMethodFn load =
        reinterpret_cast<VELKLoadGlobalMethodFn>(HostEntryAddress(kSlotVELKLoadGlobalMethod));
    if (load == nullptr)
      return nullptr;
    address = load(nullptr, kSlotText[slot]);
  } else {
    // Host entry rule: ask the resolver by name.
    address = Resolve(kSlotText[slot]);
  }
  if (address != nullptr)
    StoreSlot(&gHostEntryCache.slot[slot], address);
  return address;
}

} // namespace plugin
