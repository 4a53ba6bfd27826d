// module_loader.cpp: picks the way to load a module by the file's kind.
//
// A file that starts with "MZ" is a Windows DLL: it runs under the CPU
// emulator, where the reference host was built with one. Anything else goes
// to the operating system's loader.
#include "tools/reference_host/module_loader.h"

#include <fstream>

namespace refhost {

bool IsWindowsImage(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  char magic[2] = {};
  return file.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

std::unique_ptr<ModuleImage> LoadModule(const std::string &path, std::string *error,
                                        const LoadOptions &options) {
  if (IsWindowsImage(path)) {
#if VELK_HAVE_EMULATOR
    return LoadEmulatedModule(path, error, options.emulator);
#else
    *error = path + " is a Windows DLL, and this reference host was built without the CPU "
                    "emulator that runs one";
    return nullptr;
#endif
  }
  return LoadNativeModule(path, error, options.native);
}

std::unique_ptr<ModuleImage> LoadFreshModule(const std::string &path, std::string *error) {
  LoadOptions options;
  options.native.freshInstance = true;
  return LoadModule(path, error, options);
}

} // namespace refhost
