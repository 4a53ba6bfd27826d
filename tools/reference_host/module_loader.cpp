// module_loader.cpp: picks the way to load a module by the file's kind.
//
// A file that starts with "MZ" is a Windows DLL: it runs under the CPU
// emulator, where the reference host was built with one. Anything else goes
// to the operating system's loader.
#include "tools/reference_host/module_loader.h"

#include <fstream>

#if VELK_HAVE_EMULATOR
#include "tools/reference_host/emulated_module.h"
#endif

namespace refhost {

namespace {

// Whether the file at path begins like a Windows image.
bool IsWindowsImage(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  char magic[2] = {};
  return file.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

} // namespace

std::unique_ptr<ModuleImage> LoadModule(const std::string &path, std::string *error) {
  if (IsWindowsImage(path)) {
#if VELK_HAVE_EMULATOR
    return LoadEmulatedModule(path, error);
#else
    *error = path + " is a Windows DLL, and this reference host was built without the CPU "
                    "emulator that runs one";
    return nullptr;
#endif
  }
  return LoadNativeModule(path, error);
}

} // namespace refhost
