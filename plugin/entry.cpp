// entry.cpp: VELKPluginMain, the module's only export.
//
// At load the module stores the resolver, declares its plug-in SDK version
// and registers its method records in table order. It touches no string and
// loads no host-language method. The entry name is plain C, undecorated.
#include "plugin/host_cache.h"
#include "plugin/methods.h"

#if defined(_WIN32)
#define VELK_EXPORT __declspec(dllexport)
#else
#define VELK_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VELK_EXPORT void VELKPluginMain(VELKResolver resolver) {
  using namespace plugin;
  StoreResolver(resolver);

  // The version entry is used once, at once, and not kept (its row says so).
  RegisterPluginVersion(kPluginSDKVersion);

  // Each record asks for PluginRegisterMethod anew until the host supplies it.
  for (const MethodRow &row : kMethods)
    PluginRegisterMethod(&row.record);
}
