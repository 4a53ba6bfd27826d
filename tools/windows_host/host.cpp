// host.cpp: host strings, the host entries and the resolver of the Windows
// test host.
#include "tools/windows_host/host.h"

#include "tools/windows_host/runtime.h"

namespace winhost {

namespace {

// Keeps host strings in one fixed table, gStrings, where a slot's own address is the handle given
// to the module. NewString, HostVELKBuildString and HostDefineEncoding take a slot from NewSlot
// and start it with one hold; Find turns a handle back into its slot, and FreeIfUnheld returns the
// memory once locks and holds are both zero. The module gets the Host functions through Resolve
// and HostVELKLoadGlobalMethod. Broken rules go to Fault, which only records them, so the checks
// read gFaults after a call. ResetHost must come before VELKPluginMain, since it wipes what
// loading registers.
constexpr int kMaxStrings = 64;
HostString gStrings[kMaxStrings];

// Two TextEncoding objects: the module passes them through, never into them.
char gEncodingObjects[2];

void Fault(const char *what) {
  if (gFaults++ == 0) {
    size_t i = 0;
    // Stops after 199 characters, which leaves the last of the 200 bytes for the terminator.
    for (; what[i] != '\0' && i + 1 < sizeof gFirstFault; ++i)
      gFirstFault[i] = what[i];
    gFirstFault[i] = '\0';
  }
}

// A reused slot is wiped first, so no tag, lock or length survives from its last string. The
// caller must still set bytes, length and holds, and must handle the null of a full table.
HostString *NewSlot() {
  for (HostString &s : gStrings) {
    if (!s.live) {
      s = HostString{};
      s.live = true;
      s.byteBehind = -1;
      return &s;
    }
  }
  Fault("more than 64 strings alive at once");
  return nullptr;
}

// Gives the string's memory back once nothing holds or locks it.
void FreeIfUnheld(HostString *s) {
  if (s->holds > 0 || s->locks > 0)
    return;
  // The count must be the one given to GuardedBytes, as the region's start is worked out from it.
  // A built string of 4096 bytes took 4097, so two pages; 4096 here would reckon with one.
  FreeGuardedBytes(s->bytes, static_cast<size_t>(s->length) + (s->built ? 1 : 0), s->atPageStart);
  s->live = false;
}

// The host entries, one per row of the module's list, by their own types.
#define VELK_WINHOST_DECLARE(Name, lookup, text, Ret, Params, Args) Ret Host##Name Params;
VELK_HOST_ENTRIES(VELK_WINHOST_DECLARE)
#undef VELK_WINHOST_DECLARE

int32_t HostRegisterPluginVersion(int32_t version) {
  ++gHostCalls;
  ++gRegistration.versionCalls;
  gRegistration.version = version;
  return 0;
}

void HostVELKLockString(VELKString s) {
  ++gHostCalls;
  HostString *h = Find(s);
  if (h == nullptr)
    return Fault("VELKLockString of an unknown handle");
  ++h->locks;
}

void HostVELKUnlockString(VELKString s) {
  ++gHostCalls;
  HostString *h = Find(s);
  if (h == nullptr)
    return Fault("VELKUnlockString of an unknown handle");
  // Locks go before holds. A built string locked once has one of each: the first unlock takes the
  // lock, the second takes the hold and lets the string go.
  if (h->locks > 0)
    --h->locks;
  else if (h->holds > 0)
    --h->holds;
  else
    return Fault("VELKUnlockString of a string neither locked nor held");
  FreeIfUnheld(h);
}

char *HostStringGetCString(VELKString s) {
  ++gHostCalls;
  HostString *h = Find(s);
  if (h == nullptr) {
    Fault("StringGetCString of an unknown handle");
    return nullptr;
  }
  // Hands out the guarded memory itself, not a copy, so that a stray access by the module reaches
  // the no-access page.
  return reinterpret_cast<char *>(h->bytes);
}

VELKString HostVELKBuildString(const char *bytes, int32_t length) {
  ++gHostCalls;
  if (bytes != nullptr || length < 0) {
    Fault("VELKBuildString with bytes or a negative length");
    return nullptr;
  }
  HostString *h = NewSlot();
  if (h == nullptr)
    return nullptr;
  h->built = true;
  h->length = length;
  h->bytes = GuardedBytes(static_cast<size_t>(length) + 1);
  // The loop includes index length, to poison the byte behind as well: length 4 fills five bytes,
  // while h->length stays 4.
  for (int32_t i = 0; i <= length; ++i)
    h->bytes[i] = kPoison;
  h->holds = 1;
  return reinterpret_cast<VELKString>(h);
}

int32_t HostVELKSetStringEncoding(VELKString s, VELKEncodingCode code) {
  ++gHostCalls;
  HostString *h = Find(s);
  if (h == nullptr) {
    Fault("VELKSetStringEncoding of an unknown handle");
    return 0;
  }
  h->tagged = true;
  h->encoding = code;
  return 1;
}

void *HostVELKLoadGlobalMethod(VELKObject target, const char *declaration) {
  ++gHostCalls;
  ++gLookups;
  if (target != nullptr)
    Fault("VELKLoadGlobalMethod with a target object");
// Each row of the list becomes one if. Rows with another lookup kind never match here; Resolve
// answers those.
#define VELK_WINHOST_METHOD(Name, lookup, text, Ret, Params, Args)                                 \
  if ((lookup) == kLookupMethod && Equal(declaration, text))                                       \
    return reinterpret_cast<void *>(&Host##Name);
  VELK_HOST_ENTRIES(VELK_WINHOST_METHOD)
#undef VELK_WINHOST_METHOD
  return nullptr;
}

int32_t HostPluginRegisterMethod(const PluginMethodRecord *record) {
  ++gHostCalls;
  Registration &r = gRegistration;
  if (r.recordCount == 0)
    r.versionCallsBeforeFirstRecord = r.versionCalls;
  // The count goes on past 16 although storing stops, so Register still compares the true number
  // of records.
  if (r.recordCount < 16)
    r.records[r.recordCount] = record;
  ++r.recordCount;
  return 1;
}

int64_t HostLenB(VELKString s) {
  ++gHostCalls;
  HostString *h = Find(s);
  if (h == nullptr) {
    Fault("LenB of an unknown handle");
    return 0;
  }
  return h->length;
}

VELKString HostDefineEncoding(VELKString s, VELKObject encoding) {
  ++gHostCalls;
  HostString *from = Find(s);
  if (from == nullptr) {
    Fault("DefineEncoding of an unknown handle");
    return nullptr;
  }
  if (encoding != nullptr && encoding != Encoding(0) && encoding != Encoding(1))
    Fault("DefineEncoding with an object that is no TextEncoding");
  HostString *h = NewSlot();
  if (h == nullptr)
    return nullptr;
  h->defined = true;
  h->length = from->length;
  h->bytes = GuardedBytes(static_cast<size_t>(from->length));
  for (int64_t i = 0; i < from->length; ++i)
    h->bytes[i] = from->bytes[i];
  h->encodingObject = encoding;
  // Copied now because the source string may be gone when the checks run; -1, which no byte can
  // equal, means that there was none.
  h->byteBehind = from->built ? from->bytes[from->length] : -1;
  h->holds = 1;
  return reinterpret_cast<VELKString>(h);
}

} // namespace

Registration gRegistration;
int64_t gHostCalls = 0;
int64_t gLookups = 0;
int gFaults = 0;
char gFirstFault[200];

VELKString NewString(const uint8_t *bytes, size_t count, bool atPageStart) {
  HostString *h = NewSlot();
  if (h == nullptr)
    return nullptr;
  h->length = static_cast<int64_t>(count);
  h->atPageStart = atPageStart;
  h->bytes = GuardedBytes(count, atPageStart);
  for (size_t i = 0; i < count; ++i)
    h->bytes[i] = bytes[i];
  h->holds = 1;
  return reinterpret_cast<VELKString>(h);
}

void ReleaseString(VELKString s) {
  HostString *h = Find(s);
  if (h == nullptr || h->holds == 0)
    return Fault("a caller's release of a string it does not hold");
  --h->holds;
  FreeIfUnheld(h);
}

// Compares addresses and never follows the handle, so a null or made-up one gives null without
// being read.
HostString *Find(VELKString s) {
  for (HostString &h : gStrings)
    if (reinterpret_cast<VELKString>(&h) == s)
      return h.live ? &h : nullptr;
  return nullptr;
}

int LiveStrings() {
  int n = 0;
  for (const HostString &h : gStrings)
    n += h.live ? 1 : 0;
  return n;
}

VELKObject Encoding(int index) {
  return reinterpret_cast<VELKObject>(&gEncodingObjects[index]);
}

void *Resolve(const char *name) {
  ++gHostCalls;
  ++gLookups;
#define VELK_WINHOST_ENTRY(Name, lookup, text, Ret, Params, Args)                                  \
  if ((lookup) != kLookupMethod && Equal(name, text))                                              \
    return reinterpret_cast<void *>(&Host##Name);
  VELK_HOST_ENTRIES(VELK_WINHOST_ENTRY)
#undef VELK_WINHOST_ENTRY
  return nullptr;
}

// Leaves gStrings alone: strings still alive keep their slots and stay in LiveStrings' count.
void ResetHost() {
  gRegistration = Registration{};
  gHostCalls = 0;
  gLookups = 0;
  gFaults = 0;
  gFirstFault[0] = '\0';
}

} // namespace winhost
