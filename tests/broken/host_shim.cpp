// host_shim.cpp: the faults of the broken DLLs that misuse the host, one
// each: the module reaches the host through a shim in front of the
// resolver, and the shim changes one host call. The Windows-loader suite
// must fail each DLL, by the one check named for its fault.
//
//   overrun     VELKBuildString builds every result at half the length asked
//               for, so that the write pass runs past it (a host fault, or
//               bytes that differ);
//   keep-lock   the unlock of the argument is dropped: "the input's locks and
//               holds do not balance";
//   keep-build  the decoders' unlock of the string they built is dropped: "a
//               string the module built is still held";
//   wrong-tag   the encoders tag their results with another code than
//               US-ASCII: "the encoder's result is not its built string
//               tagged US-ASCII";
//   bad-handle  the encoders tag a handle that the host never gave out: "a
//               host call broke the rules";
//   lock-result the encoders lock their result once more after tagging it,
//               so that it comes back locked: "the result is still locked";
//   read-before every method reads the byte before its input's first byte
//               (the string it locked),
//               which only an input placed flush after an unreadable page
//               shows (a fault of the call).
//
// The reference host's suite loads native builds of the same faults
// (tests/broken_module_test.cpp), each caught by one check of that host, and
// the read-before DLLs under its emulator.
//
// The shim goes in where the entry point stores the resolver: this DLL's
// host_cache.cpp is compiled with its StoreResolver named StoreResolverReal,
// and the StoreResolver below hands it a resolver that wraps the host's.
// VELK_BROKEN_FAULT names the fault (one of the Fault values below).
#include "plugin/host_cache.h"

namespace plugin {
void StoreResolverReal(VELKResolver resolver);
} // namespace plugin

namespace {

enum Fault { kOverrun, kKeepLock, kKeepBuild, kWrongTag, kBadHandle, kLockResult, kReadBefore };
constexpr Fault kFault = VELK_BROKEN_FAULT;

VELKResolver gHostResolver;
VELKBuildStringFn gHostBuild;
VELKLockStringFn gHostLock;
VELKUnlockStringFn gHostUnlock;
VELKSetStringEncodingFn gHostSetEncoding;
StringGetCStringFn gHostGetCString;
VELKString gLastLocked;
VELKString gLastBuilt;

bool SameText(const char *a, const char *b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

VELKString ShimBuild(const char *bytes, int32_t length) {
  gLastBuilt = gHostBuild(bytes, kFault == kOverrun ? length / 2 : length);
  return gLastBuilt;
}

void ShimLock(VELKString s) {
  gLastLocked = s;
  gHostLock(s);
}

void ShimUnlock(VELKString s) {
  if (kFault == kKeepLock && s == gLastLocked)
    return;
  if (kFault == kKeepBuild && s == gLastBuilt)
    return;
  gHostUnlock(s);
}

int32_t ShimSetEncoding(VELKString s, VELKEncodingCode code) {
  if (kFault == kBadHandle)
    s = reinterpret_cast<VELKString>(reinterpret_cast<uintptr_t>(s) ^ 0x10000);
  const int32_t tagged = gHostSetEncoding(s, kFault == kWrongTag ? code + 1 : code);
  if (kFault == kLockResult)
    gHostLock(s);
  return tagged;
}

char *ShimGetCString(VELKString s) {
  char *bytes = gHostGetCString(s);
  if (kFault == kReadBefore && s == gLastLocked && bytes != nullptr) {
    // A volatile read, so that the compiler keeps it.
    const volatile char *before = bytes - 1;
    (void)*before;
  }
  return bytes;
}

// The host's entry, kept, and the shim's in its place.
template <typename Fn> void *Wrap(void *address, Fn *kept, Fn shim) {
  *kept = reinterpret_cast<Fn>(address);
  return reinterpret_cast<void *>(shim);
}

void *ShimResolver(const char *name) {
  void *address = gHostResolver(name);
  if (address == nullptr)
    return address;
  if (SameText(name, "VELKBuildString"))
    return Wrap(address, &gHostBuild, &ShimBuild);
  if (SameText(name, "VELKLockString"))
    return Wrap(address, &gHostLock, &ShimLock);
  if (SameText(name, "VELKUnlockString"))
    return Wrap(address, &gHostUnlock, &ShimUnlock);
  if (SameText(name, "VELKSetStringEncoding"))
    return Wrap(address, &gHostSetEncoding, &ShimSetEncoding);
  if (SameText(name, "StringGetCString"))
    return Wrap(address, &gHostGetCString, &ShimGetCString);
  return address;
}

} // namespace

namespace plugin {

void StoreResolver(VELKResolver resolver) {
  gHostResolver = resolver;
  StoreResolverReal(ShimResolver);
}

} // namespace plugin
