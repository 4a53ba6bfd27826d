// module_loader.h: loads a built module, whatever its kind, as a ModuleImage.
#ifndef VELK_TOOLS_MODULE_LOADER_H
#define VELK_TOOLS_MODULE_LOADER_H

#include <memory>
#include <string>

#include "tools/reference_host/reference_host.h"

namespace refhost {

// Loads the module at path: a Windows DLL (a file that starts with "MZ")
// under the CPU emulator, anything else as a native shared library through
// the operating system's loader. Returns null and sets error on failure.
std::unique_ptr<ModuleImage> LoadModule(const std::string &path, std::string *error);

} // namespace refhost

#endif
