// module_loader.cpp: picks the way to load a module by the file's kind.
#include "tools/reference_host/module_loader.h"

namespace refhost {

std::unique_ptr<ModuleImage> LoadModule(const std::string &path, std::string *error) {
  return LoadNativeModule(path, error);
}

} // namespace refhost
