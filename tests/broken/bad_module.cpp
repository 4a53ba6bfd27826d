// bad_module.cpp: native modules that break the rules in one way each, for
// velkhost's error paths. VELK_BAD names the fault this build of the file
// has (VELK_BAD_NO_ENTRY too for kNoEntry); every other part behaves.
//
//   kNoEntry       exports no VELKPluginMain
//   kMainCrashes   VELKPluginMain writes through a null pointer
//   kMainLoops     VELKPluginMain never returns
//   kNoMethods     VELKPluginMain registers nothing
//   kMethodCrashes EncodeBase64 writes through a null pointer
//   kForeignHandle EncodeBase64 returns a handle that the host never made
//   kKeepsLock     EncodeBase64 returns its argument locked, never unlocked
#include "host/host_api.h"

#define VELK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum Fault {
  kNoEntry,
  kMainCrashes,
  kMainLoops,
  kNoMethods,
  kMethodCrashes,
  kForeignHandle,
  kKeepsLock
};
constexpr Fault kFault = VELK_BAD;

VELKResolver gResolver = nullptr;
int *volatile gNowhere = nullptr;

// The one method, EncodeBase64 by its declaration, faulty as kFault says.
VELKString Method(VELKString data, int64_t) {
  if (kFault == kMethodCrashes)
    *gNowhere = 1;
  if (kFault == kForeignHandle)
    return reinterpret_cast<VELKString>(uintptr_t{0x7E57AB1E});
  const auto lock = reinterpret_cast<VELKLockStringFn>(gResolver("VELKLockString"));
  if (lock != nullptr)
    lock(data);
  return data;
}

const char kDeclaration[] = "EncodeBase64(data As String, lineWrap As Integer = 76) As String";

const PluginMethodRecord kRecord = {{&Method}, 0, kDeclaration, kMethodRecordKind, 0, {0, 0}};

} // namespace

#if !defined(VELK_BAD_NO_ENTRY)
namespace {
volatile int gForever = 1;
} // namespace

VELK_EXPORT void VELKPluginMain(VELKResolver resolver) {
  gResolver = resolver;
  if (kFault == kMainCrashes)
    *gNowhere = 1;
  while (kFault == kMainLoops && gForever != 0) {
  }
  reinterpret_cast<RegisterPluginVersionFn>(resolver("RegisterPluginVersion"))(kPluginSDKVersion);
  if (kFault != kNoMethods)
    reinterpret_cast<PluginRegisterMethodFn>(resolver("PluginRegisterMethod"))(&kRecord);
}
#else
// A module without its entry point still exports something.
VELK_EXPORT int VELKNotTheEntry() {
  return kRecord.declaration[0];
}
#endif
