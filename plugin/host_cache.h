// host_cache.h: HostEntryCache and the typed wrappers through which the
// module calls the host.
//
// Every host entry and host-language method of the list in host/host_api.h
// has one pointer-sized slot, null at load. A slot is filled on first use
// from the resolver (an entry) or from VELKLoadGlobalMethod (a host-language
// method) and then never changes, except that of an entry used once, which
// stays null; an answer of null leaves it null, so a
// missing service is asked for again at its next use. Slots are relaxed
// atomic words, filled by compare-exchange from null: when first calls race
// and the host answers each with a different address, the first answer
// stays, every caller uses it, and a reader sees either null or that address.
//
// Each wrapper carries the entry's own name and degrades on its own: when the
// service is unavailable the call does not take place and its result counts
// as null or 0. Callers that must know whether the call happened take the
// service's typed address (Name##Entry) and call through it.
#ifndef VELK_PLUGIN_HOST_CACHE_H
#define VELK_PLUGIN_HOST_CACHE_H

#include "host/host_api.h"

namespace plugin {

// One slot index per row of the list.
enum HostSlot : int {
#define VELK_SLOT(Name, lookup, text, Ret, Params, Args) kSlot##Name,
  VELK_HOST_ENTRIES(VELK_SLOT)
#undef VELK_SLOT
      kHostSlotCount
};
static_assert(kHostSlotCount == kHostEntryCount, "a slot per row");

// The module's lasting view of the host: the resolver and one slot per row.
struct HostEntryCache {
  void *resolver;
  void *slot[kHostSlotCount];
};

extern HostEntryCache gHostEntryCache;

// Stores the resolver that the entry point was given.
void StoreResolver(VELKResolver resolver);

// Asks the stored resolver for a name, uncached; null without a resolver.
void *Resolve(const char *name);

// The address in a slot, filling the slot first by the host entry rule or the
// global method rule; null while the host does not supply it.
void *HostEntryAddress(HostSlot slot);

// The same address, read inline from a filled slot; only an empty slot takes
// the call to HostEntryAddress. Every wrapper below goes through it, so a
// method call costs one load per host service it uses.
inline void *CachedEntryAddress(HostSlot slot) {
  void *address = __atomic_load_n(&gHostEntryCache.slot[slot], __ATOMIC_RELAXED);
  if (__builtin_expect(address == nullptr, 0))
    address = HostEntryAddress(slot);
  return address;
}

// The typed address of each row's service, one function per row
// (VELKLockStringEntry, LenBEntry, ...): null while the host does not supply
// it. A caller that must know whether a call happened takes the address once
// and calls through it, so the slot is read once.
#define VELK_ENTRY(Name, lookup, text, Ret, Params, Args)                                          \
  inline Name##Fn Name##Entry() {                                                                  \
    return reinterpret_cast<Name##Fn>(CachedEntryAddress(kSlot##Name));                            \
  }
VELK_HOST_ENTRIES(VELK_ENTRY)
#undef VELK_ENTRY

// Typed wrappers, one per row, named as the host names the service. A row
// looked up at each use leaves its slot empty, so its wrapper asks anew.
#define VELK_WRAP(Name, lookup, text, Ret, Params, Args)                                           \
  inline Ret Name Params {                                                                         \
    const Name##Fn fn = Name##Entry();                                                             \
    if (fn == nullptr)                                                                             \
      return static_cast<Ret>(0);                                                                  \
    return fn Args;                                                                                \
  }
VELK_HOST_ENTRIES(VELK_WRAP)
#undef VELK_WRAP

// A string's byte length through LenB, all 64 bits; 0 when LenB is unavailable.
inline int64_t StringByteLength(VELKString s) {
  return LenB(s);
}

} // namespace plugin

#endif
