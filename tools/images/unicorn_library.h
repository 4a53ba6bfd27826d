// unicorn_library.h: the Unicorn CPU emulator, loaded when an image must be
// emulated and not before.
//
// Nothing links against libunicorn: a host that only loads native modules
// runs where Unicorn is not installed. The first image that needs the
// emulator loads libunicorn.so.2 and looks up each function named in
// VELK_UNICORN_FUNCTIONS; the emulator calls them through the table that
// list generates. Unicorn's header gives the functions' types and the
// constants, nothing more.
#ifndef VELK_TOOLS_UNICORN_LIBRARY_H
#define VELK_TOOLS_UNICORN_LIBRARY_H

#include <unicorn/unicorn.h>

#include <string>

namespace refhost {

// Every function of Unicorn's that the emulator calls.
#define VELK_UNICORN_FUNCTIONS(X)                                                                  \
  X(uc_open)                                                                                       \
  X(uc_close)                                                                                      \
  X(uc_strerror)                                                                                   \
  X(uc_ctl)                                                                                        \
  X(uc_mem_map)                                                                                    \
  X(uc_mem_map_ptr)                                                                                \
  X(uc_mem_unmap)                                                                                  \
  X(uc_mem_read)                                                                                   \
  X(uc_mem_write)                                                                                  \
  X(uc_reg_read)                                                                                   \
  X(uc_reg_write)                                                                                  \
  X(uc_hook_add)                                                                                   \
  X(uc_hook_del)                                                                                   \
  X(uc_emu_start)                                                                                  \
  X(uc_emu_stop)

// The loaded library: one pointer per function, named as the function is.
struct UnicornLibrary {
// A member's name cannot be parenthesised.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define VELK_UNICORN_POINTER(name) decltype(&::name) name = nullptr;
  VELK_UNICORN_FUNCTIONS(VELK_UNICORN_POINTER)
#undef VELK_UNICORN_POINTER
};

// Looks up each function of the list in a library: lookup(handle, name) is
// the function's address, or null (dlsym). Fills library and returns empty
// when all are found; otherwise the name of the first that is not.
using UnicornLookup = void *(*)(void *handle, const char *name);
std::string BindUnicorn(UnicornLookup lookup, void *handle, UnicornLibrary *library);

// Loads libunicorn.so.2 and its functions, once for the process. Returns
// null and sets error, the same each time, when the library is missing or
// lacks one of them; the error says which package installs it.
const UnicornLibrary *LoadUnicorn(std::string *error);

} // namespace refhost

#endif
