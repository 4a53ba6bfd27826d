// emulated_module.h: the module as a Windows DLL, run under a CPU emulator.
//
// A PE32+ DLL for ARM64 or x86-64 is loaded the way a Windows loader loads
// it (sections at their addresses, base relocations applied, the export found
// by name) into the memory of a Unicorn engine, and each call into it runs on
// that instruction set by the Windows calling convention of the machine. Only
// what the module may touch is mapped, so a stray read, write or jump stops
// the call with a fault that names the address.
//
// What a Windows loader would resolve or run for a DLL (imports, TLS, an
// entry point) is refused: the module must need none of it.
#ifndef VELK_TOOLS_EMULATED_MODULE_H
#define VELK_TOOLS_EMULATED_MODULE_H

#include <cstdint>
#include <memory>
#include <string>

#include "tools/reference_host/reference_host.h"

namespace refhost {

// How many instructions one call into the module may run before it counts as
// hung. The methods take some 15 to 60 instructions a byte, so this serves
// inputs of up to about 70 MiB, and stops a call that loops for ever within
// a minute or so of emulation.
constexpr uint64_t kDefaultInstructionLimit = uint64_t{1} << 32;

// How an emulated image runs.
struct EmulatorOptions {
  uint64_t instructionLimit = kDefaultInstructionLimit; // per call from the host
};

// Loads the DLL at path into a new emulator of its machine. Returns null and
// sets error when the file is no PE32+ DLL for ARM64 or x86-64, lacks
// VELKPluginMain, or needs imports, TLS or an entry point.
std::unique_ptr<ModuleImage> LoadEmulatedModule(const std::string &path, std::string *error,
                                                const EmulatorOptions &options = {});

} // namespace refhost

#endif
