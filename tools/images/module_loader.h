// module_loader.h: loads a built module, whatever its kind, as a ModuleImage.
//
// A native shared library is loaded from its own file by the operating
// system's loader; a Windows DLL runs under the CPU emulator. Options say
// whether each load must be a fresh instance of the module (tests: an empty
// host entry cache each time) and whether a native module's crash is caught
// and reported as a fault of the call (velkhost) instead of ending the
// process.
#ifndef VELK_TOOLS_MODULE_LOADER_H
#define VELK_TOOLS_MODULE_LOADER_H

#include <memory>
#include <string>
#include <vector>

#include "tools/images/emulated_module.h"
#include "tools/reference_host/reference_host.h"

namespace refhost {

// How a native shared library is loaded and called.
struct NativeOptions {
  // Load a private instance: the loader hands out a library that is loaded
  // already again, state and all, for the same file; a fresh instance is an
  // in-memory copy of the file, which leaves nothing behind on disk.
  bool freshInstance = false;
  // A signal that a call into the module raises (a crash) ends that call,
  // which returns 0, and becomes a fault (TakeFaults()); so does a
  // VELKPluginMain that does not return within mainSeconds. Meant for one
  // image in a process that exits soon after a fault: the module's state is
  // then unknown.
  bool catchFaults = false;
  unsigned mainSeconds = 5;
};

struct LoadOptions {
  NativeOptions native;
  EmulatorOptions emulator;
};

// Reads the module file at path whole (ReadFileBytes, pe_image.h): false
// with error set ("no module at PATH" when there is no file) otherwise.
bool ReadModuleFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error);

// Loads the module at path: a Windows DLL (a file that starts with "MZ")
// under the CPU emulator; a macOS dylib, thin or universal, by its slice for
// this machine mapped natively, or else by its arm64 slice under the CPU
// emulator; anything else as a native shared library through the operating
// system's loader. Returns null and sets error on failure.
std::unique_ptr<ModuleImage> LoadModule(const std::string &path, std::string *error,
                                        const LoadOptions &options = {});

// Loads the module whose file, at path, holds bytes (ReadModuleFile): the
// file is read once, whatever the kind of module.
std::unique_ptr<ModuleImage> LoadModule(const std::string &path, const std::vector<uint8_t> &bytes,
                                        std::string *error, const LoadOptions &options = {});

// Loads a fresh instance of the module at path, whose state starts empty
// whatever else of it is loaded: what the tests use.
std::unique_ptr<ModuleImage> LoadFreshModule(const std::string &path, std::string *error);

// Loads the native shared library at path.
std::unique_ptr<ModuleImage> LoadNativeModule(const std::string &path, std::string *error,
                                              const NativeOptions &options = {});
std::unique_ptr<ModuleImage> LoadNativeModule(const std::string &path,
                                              const std::vector<uint8_t> &bytes, std::string *error,
                                              const NativeOptions &options = {});

// Whether LoadModule runs the module at path under the CPU emulator: a
// Windows DLL, or a Mach-O file with no slice for this machine.
bool RunsEmulated(const std::string &path);
bool RunsEmulated(const std::vector<uint8_t> &bytes);

struct MachOSlice;

// The Mach-O CPU type of this machine, whose slice maps natively (0 when
// none does).
uint32_t NativeMachOCpu();

// Maps the Mach-O slice (of the file whose bytes are given) into this
// process and calls it directly; the slice must be for this machine and pass
// the checks of CheckMachOModule (macho_image.h). Every load is a fresh
// instance.
std::unique_ptr<ModuleImage> LoadMappedMachOModule(const std::string &path,
                                                   const std::vector<uint8_t> &bytes,
                                                   const MachOSlice &slice, std::string *error,
                                                   const NativeOptions &options = {});

} // namespace refhost

#endif
