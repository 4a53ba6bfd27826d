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
//
// The arm64 slice of the macOS dylib runs the same way: its segments mapped
// and rebased at a load base, its export found in the export trie, each call
// by the arm64 calling convention that macOS shares with Windows here; what
// dyld would do beyond that (load a library, bind, run an initialiser) is
// refused, and so is a code signature that does not match the file.
#ifndef VELK_TOOLS_EMULATED_MODULE_H
#define VELK_TOOLS_EMULATED_MODULE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "tools/reference_host/reference_host.h"

namespace refhost {

// How many instructions a call into the module may run before it counts as
// hung: VELKPluginMain gets kBaseInstructionLimit, a method call that much
// and kInstructionsPerInputByte more for each byte of its data string. On the
// costliest inputs measured (quoted-printable text made of spaces, tabs and
// line ends) the methods take some 210 instructions a byte on either machine,
// most inputs 1 to 20, so no real input comes near its limit; a call that
// loops for ever on a small input stops within about a second of emulation.
constexpr uint64_t kBaseInstructionLimit = uint64_t{1} << 26;
constexpr uint64_t kInstructionsPerInputByte = 1024;

// How far a method call has read its data string: the end of the furthest
// read in the current pass over it, as an offset, and which pass that is (a
// method that sizes its result before writing it reads its input twice; a
// read back near the start after one near the end begins the next pass).
struct InputProgress {
  std::atomic<uint64_t> read{0};
  std::atomic<unsigned> pass{1};
};

// How an emulated image runs.
struct EmulatorOptions {
  uint64_t instructionLimit = kBaseInstructionLimit;             // every call
  uint64_t instructionsPerInputByte = kInstructionsPerInputByte; // more for a method call
  // Where the progress of a method call through its input is kept, when set
  // (a read hook on the data string finds it, which slows emulation down, so
  // only what shows progress sets it).
  struct InputProgress *inputProgress = nullptr;
  // Each fault also goes to standard error as it happens.
  bool printFaults = true;
};

// Loads the DLL at path into a new emulator of its machine. Returns null and
// sets error when the file is no PE32+ DLL for ARM64 or x86-64, lacks
// VELKPluginMain, or needs imports, TLS or an entry point, or when the
// emulator's library is not installed (unicorn_library.h).
std::unique_ptr<ModuleImage> LoadEmulatedModule(const std::string &path, std::string *error,
                                                const EmulatorOptions &options = {});
// The same for the DLL whose file, at path, holds bytes.
std::unique_ptr<ModuleImage> LoadEmulatedModule(const std::string &path,
                                                const std::vector<uint8_t> &bytes,
                                                std::string *error,
                                                const EmulatorOptions &options = {});

struct MachOSlice;

// Loads the arm64 slice of a Mach-O file, whose bytes are given, into a new
// emulator. Returns null and sets error when the slice is not arm64 or the
// checks of CheckMachOModule (macho_image.h) refuse it.
std::unique_ptr<ModuleImage> LoadEmulatedMachOModule(const std::string &path,
                                                     const std::vector<uint8_t> &bytes,
                                                     const MachOSlice &slice, std::string *error,
                                                     const EmulatorOptions &options = {});

} // namespace refhost

#endif
