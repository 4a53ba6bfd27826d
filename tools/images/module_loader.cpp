// module_loader.cpp: picks the way to load a module by the file's kind.
//
// A file that starts with "MZ" is a Windows DLL: it runs under the CPU
// emulator, where the reference host was built with one. A Mach-O file (the
// macOS dylib, one slice or the universal file) runs by the slice for this
// machine, mapped natively, or else by its arm64 slice, emulated. Anything
// else goes to the operating system's loader. The file is read once, and
// only a regular file of a module's size at most.
#include "tools/images/module_loader.h"

#include <sys/stat.h>

#include "tools/images/macho_image.h"
#include "tools/images/pe_image.h"

namespace refhost {

namespace {

bool StartsAsWindowsImage(const std::vector<uint8_t> &bytes) {
  return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
}

// Picks the slice: this machine's natively, else arm64 under the emulator.
std::unique_ptr<ModuleImage> LoadMachOModule(const std::string &path,
                                             const std::vector<uint8_t> &bytes, std::string *error,
                                             const LoadOptions &options) {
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

bool ReadModuleFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
  struct stat info = {};
  if (stat(path.c_str(), &info) != 0) {
    *error = "no module at " + path;
    return false;
  }
  return ReadFileBytes(path, bytes, error);
}

bool RunsEmulated(const std::vector<uint8_t> &bytes) {
  if (StartsAsWindowsImage(bytes))
    return true;
  if (!IsMachOMagic(bytes.data(), bytes.size()))
    return false;
  std::string error;
  MachOFile file;
  return ParseMachOFile(bytes, &file, &error) && FindMachOSlice(file, NativeMachOCpu()) == nullptr;
}

bool RunsEmulated(const std::string &path) {
  std::vector<uint8_t> bytes;
  std::string error;
  return ReadFileBytes(path, &bytes, &error) && RunsEmulated(bytes);
}

std::unique_ptr<ModuleImage> LoadModule(const std::string &path, const std::vector<uint8_t> &bytes,
                                        std::string *error, const LoadOptions &options) {
  if (IsMachOMagic(bytes.data(), bytes.size()))
    return LoadMachOModule(path, bytes, error, options);
  if (StartsAsWindowsImage(bytes)) {
#if VELK_HAVE_EMULATOR
    return LoadEmulatedModule(path, bytes, error, options.emulator);
#else
    *error = path + " is a Windows DLL, and this reference host was built without the CPU "
                    "emulator that runs one";
    return nullptr;
#endif
  }
  return LoadNativeModule(path, bytes, error, options.native);
}

std::unique_ptr<ModuleImage> LoadModule(const std::string &path, std::string *error,
                                        const LoadOptions &options) {
  std::vector<uint8_t> bytes;
  if (!ReadModuleFile(path, &bytes, error))
    return nullptr;
  return LoadModule(path, bytes, error, options);
}

std::unique_ptr<ModuleImage> LoadFreshModule(const std::string &path, std::string *error) {
  LoadOptions options;
  options.native.freshInstance = true;
  return LoadModule(path, error, options);
}

} // namespace refhost
