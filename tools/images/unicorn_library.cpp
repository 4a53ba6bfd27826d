// unicorn_library.cpp: loads libunicorn.so.2 on first use (unicorn_library.h).
#include "tools/images/unicorn_library.h"

#include <dlfcn.h>

namespace refhost {

namespace {

// The soname of Unicorn 2, and where to get it.
constexpr const char *kUnicornFile = "libunicorn.so.2";
constexpr const char *kUnicornPackage =
    "Unicorn 2 (Debian and Ubuntu: apt-get install libunicorn2)";

struct Loaded {
  UnicornLibrary library;
  std::string error; // empty once loaded
};

Loaded Load() {
  Loaded loaded;
  // RTLD_NOW resolves the library's own undefined symbols here, so one that is absent gives a null
  // handle now, not a failure in the middle of a run.
  void *handle = dlopen(kUnicornFile, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *why = dlerror();
    loaded.error = std::string("the CPU emulator that runs it cannot be loaded (") +
                   (why != nullptr ? why : kUnicornFile) + "); install " + kUnicornPackage;
    return loaded;
  }
  const std::string missing = BindUnicorn(&dlsym, handle, &loaded.library);
  if (!missing.empty()) {
    loaded.error = std::string("the CPU emulator's ") + kUnicornFile + " has no " + missing +
                   "; install " + kUnicornPackage;
    // The pointers bound so far dangle from here on; the error set above keeps LoadUnicorn from
    // handing the table out.
    dlclose(handle);
  }
  // On success the handle stays open for good, since the table points into the library.
  return loaded;
}

} // namespace

std::string BindUnicorn(UnicornLookup lookup, void *handle, UnicornLibrary *library) {
  std::string missing;
// A miss does not stop the lookups: without uc_ctl and uc_mem_map, both members are null and the
// result is "uc_ctl".
#define VELK_UNICORN_LOOKUP(name)                                                                  \
  library->name = reinterpret_cast<decltype(&::name)>(lookup(handle, #name));                      \
  if (library->name == nullptr && missing.empty())                                                 \
    missing = #name;
  VELK_UNICORN_FUNCTIONS(VELK_UNICORN_LOOKUP)
#undef VELK_UNICORN_LOOKUP
  return missing;
}

const UnicornLibrary *LoadUnicorn(std::string *error) {
  // Concurrent first callers wait for a single Load. A failure is kept too, so a library installed
  // later needs a new process.
  static const Loaded loaded = Load();
  if (!loaded.error.empty()) {
    *error = loaded.error;
    return nullptr;
  }
  return &loaded.library;
}

} // namespace refhost
