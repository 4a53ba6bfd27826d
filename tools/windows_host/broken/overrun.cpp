// overrun.cpp: the fault of velkcodecs-overrun.dll, a DLL whose methods
// write past their results: the module reaches the host's VELKBuildString
// through a shim that builds every result at half the length asked for, and
// the write pass then fills the whole length. The Windows-loader suite must
// fail this DLL.
//
// The shim goes in where the entry point stores the resolver: this DLL's
// host_cache.cpp is compiled with its StoreResolver named StoreResolverReal,
// and the StoreResolver below hands it a resolver that wraps the host's.
#include "plugin/host_cache.h"

namespace plugin {
void StoreResolverReal(VELKResolver resolver);
} // namespace plugin

namespace {

VELKResolver gHostResolver;
VELKBuildStringFn gHostBuild;

bool SameText(const char *a, const char *b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

VELKString HalfBuild(const char *bytes, int32_t length) {
  return gHostBuild(bytes, length / 2);
}

void *ShimResolver(const char *name) {
  void *address = gHostResolver(name);
  if (address != nullptr && SameText(name, "VELKBuildString")) {
    gHostBuild = reinterpret_cast<VELKBuildStringFn>(address);
    return reinterpret_cast<void *>(&HalfBuild);
  }
  return address;
}

} // namespace

namespace plugin {

void StoreResolver(VELKResolver resolver) {
  gHostResolver = resolver;
  StoreResolverReal(ShimResolver);
}

} // namespace plugin
