// host.h: the host that the Windows test host plays for the DLL.
//
// It answers the resolver for every row of the module's list of host entries
// (host/host_api.h), and VELKLoadGlobalMethod for the two host-language
// methods, by their exact texts. Host strings carry bytes, an encoding tag,
// locks and holds:
//   - a caller's string ends where a no-access page begins, so a read past
//     its last byte faults;
//   - a built string is filled with kPoison and has one writable byte behind
//     its last one (also kPoison), and then the no-access page, so a write
//     past that byte faults;
//   - DefineEncoding gives a new string, tagged with the encoding object, and
//     keeps what the built string's byte behind held.
// Every host call is counted; a call that breaks the rules (an unknown
// handle, an unlock without a hold, a build from bytes) is a fault, counted
// and its first one kept as text.
#ifndef VELK_TOOLS_WINDOWS_HOST_HOST_H
#define VELK_TOOLS_WINDOWS_HOST_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "host/host_api.h"

namespace winhost {

constexpr uint8_t kPoison = 0xA5;

struct HostString {
  bool live;
  bool built;   // made by VELKBuildString
  bool defined; // made by DefineEncoding
  uint8_t *bytes;
  int64_t length;
  bool tagged;
  VELKEncodingCode encoding;
  VELKObject encodingObject; // DefineEncoding's encoding, null for nil
  int locks;
  int holds;
  int byteBehind;   // built: -1; defined: the built string's byte behind
  bool atPageStart; // the bytes start at a guard page rather than end at one
};

// A caller's string holding a copy of bytes, with the caller's one hold; its
// bytes end at a guard page or, atPageStart, start at one.
VELKString NewString(const uint8_t *bytes, size_t count, bool atPageStart = false);
// The caller gives back its hold; the string goes once nothing holds it.
void ReleaseString(VELKString s);
// The host's view of a handle; null for a handle it does not know.
HostString *Find(VELKString s);
// How many strings are alive.
int LiveStrings();

// TextEncoding objects that a caller can pass, by index (0 and 1), and nil.
VELKObject Encoding(int index);

// The resolver handed to VELKPluginMain.
void *Resolve(const char *name);

// What loading registered.
struct Registration {
  int versionCalls;
  int32_t version;
  int versionCallsBeforeFirstRecord;
  int recordCount;
  const PluginMethodRecord *records[16];
};
extern Registration gRegistration;

// Counters: every call into the host (resolver and entries), the lookups
// among them (resolver and VELKLoadGlobalMethod), and faults.
extern int64_t gHostCalls;
extern int64_t gLookups;
extern int gFaults;
extern char gFirstFault[200];
// Clears the counters, the registration and the fault text.
void ResetHost();

} // namespace winhost

#endif
