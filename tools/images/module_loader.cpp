// module_loader.cpp: picks the way to load a module by the file's kind.
//
// A file that starts with "MZ" is a Windows DLL: it runs under the CPU
// emulator, where the reference host was built with one. A Mach-O file (the
// macOS dylib, one slice or the universal file) runs by the slice for this
// machine, mapped natively, or else by its arm64 slice, emulated. Anything
// else goes to the operating system's loader.
#include "tools/images/module_loader.h"

#include <fstream>

#include "tools/images/macho_image.h"
#include "tools/images/pe_image.h"

namespace refhost {

bool IsWindowsImage(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  char magic[2] = {};
  return file.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

bool IsMachOImage(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  uint8_t magic[4] = {};
  return file.read(reinterpret_cast<char *>(magic), 4) && IsMachOMagic(magic, 4);
}

bool RunsEmulated(const std::string &path) {
  if (IsWindowsImage(path))
    return true;
  if (!IsMachOImage(path))
    return false;
  std::vector<uint8_t> bytes;
  std::string error;
  MachOFile file;
  return ReadFileBytes(path, &bytes, &error) && ParseMachOFile(bytes, &file, &error) &&
         FindMachOSlice(file, NativeMachOCpu()) == nullptr;
}

namespace {

// Picks the slice: this machine's natively, else arm64 under the emulator.
std::unique_ptr<ModuleImage> LoadMachOModule(const std::string &path, std::string *error,
                                             const LoadOptions &options) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes, error))
    return nullptr;
  MachOFile file;
  if (!ParseMachOFile(bytes, &file, error)) {
    *error = path + ": " + *error;
    return nullptr;
  }
  if (const MachOSlice *native = FindMachOSlice(file, NativeMachOCpu()))
    return LoadMappedMachOModule(path, bytes, *native, error, options.native);
  const MachOSlice *arm64 = FindMachOSlice(file, kMachOCpuArm64);
  std::string held;
  for (const MachOSlice &s : file.slices)
    held += (held.empty() ? "" : ", ") + MachOCpuName(s.cpuType);
#if VELK_HAVE_EMULATOR
  if (arm64 != nullptr)
    return LoadEmulatedMachOModule(path, bytes, *arm64, error, options.emulator);
  *error = path + " holds no slice that this host runs (it holds " + held +
           "; this host maps its own machine's natively and emulates arm64)";
#else
  *error = path + " holds no slice that this host runs (it holds " + held +
           (arm64 != nullptr ? "; the arm64 slice needs the CPU emulator, which this reference "
                               "host was built without)"
                             : ")");
#endif
  return nullptr;
}

} // namespace

std::unique_ptr<ModuleImage> LoadModule(const std::string &path, std::string *error,
                                        const LoadOptions &options) {
  if (IsMachOImage(path))
    return LoadMachOModule(path, error, options);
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
