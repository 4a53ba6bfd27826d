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

#include "codecs/cpu.h"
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

// Whether the host supplies the service of a row, with its typed address in
// *fn: read inline from a filled slot, and only an empty slot takes the call
// to HostEntryAddress. One function per row (VELKLockStringEntry,
// LenBEntry, ...); every wrapper below goes through it, so a method call
// costs one load and one test per host service it uses. The answer is true
// on the filled slot's path as a constant, not a second test of the address,
// so that the compilers leave that path with the one test (given the address
// alone, clang tested it twice). A caller that must know whether a call
// happened takes the address once and calls through it.
#define VELK_ENTRY(Name, lookup, text, Ret, Params, Args)                                          \
  VELK_ALWAYS_INLINE bool Name##Entry(Name##Fn *fn) {                                              \
    *fn = reinterpret_cast<Name##Fn>(                                                              \
        __atomic_load_n(&gHostEntryCache.slot[kSlot##Name], __ATOMIC_RELAXED));                    \
    if (__builtin_expect(*fn != nullptr, 1))                                                       \
      return true;                                                                                 \
    *fn = reinterpret_cast<Name##Fn>(HostEntryAddress(kSlot##Name));                               \
    return *fn != nullptr;                                                                         \
  }
VELK_HOST_ENTRIES(VELK_ENTRY)
#undef VELK_ENTRY

// Typed wrappers, one per row, named as the host names the service. A row
// looked up at each use leaves its slot empty, so its wrapper asks anew.
#define VELK_WRAP(Name, lookup, text, Ret, Params, Args)                                           \
  VELK_ALWAYS_INLINE Ret Name Params {                                                             \
    Name##Fn fn;                                                                                   \
    if (!Name##Entry(&fn))                                                                         \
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
