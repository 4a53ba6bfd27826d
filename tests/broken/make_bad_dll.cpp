// make_bad_dll.cpp: writes a copy of a Windows DLL of the module whose
// VELKPluginMain starts with one instruction that breaks it, for velkhost's
// error paths under the emulator.
//
//   make_bad_dll DLL OUT loops    VELKPluginMain branches to itself for ever
//   make_bad_dll DLL OUT faults   VELKPluginMain runs an undefined instruction
//
// The instruction is the DLL's machine's own (ARM64 or x86-64); nothing else
// of the file changes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/images/pe_image.h"

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_bad_dll DLL OUT loops|faults\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  refhost::PEImage pe;
  std::string error;
  if (!refhost::ReadFileBytes(argv[1], &bytes, &error) ||
      !refhost::ParsePEImage(bytes, &pe, &error)) {
    std::fprintf(stderr, "make_bad_dll: %s\n", error.c_str());
    return 1;
  }
  const bool arm64 = pe.machine == refhost::kMachineARM64;
  const std::string kind = argv[3];
  std::vector<uint8_t> code;
  if (kind == "loops")
    code = arm64 ? std::vector<uint8_t>{0x00, 0x00, 0x00, 0x14} // b .
                 : std::vector<uint8_t>{0xEB, 0xFE};            // jmp .
  else if (kind == "faults")
    code = arm64 ? std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00} // udf #0
                 : std::vector<uint8_t>{0x0F, 0x0B};            // ud2
  else {
    std::fprintf(stderr, "make_bad_dll: unknown change %s\n", kind.c_str());
    return 2;
  }
  for (const refhost::PEExport &e : pe.exports) {
    if (e.name != "VELKPluginMain")
      continue;
    for (const refhost::PESection &s : pe.sections) {
      if (e.rva < s.virtualAddress || e.rva - s.virtualAddress + code.size() > s.rawSize)
        continue;
      std::memcpy(bytes.data() + s.rawOffset + (e.rva - s.virtualAddress), code.data(),
                  code.size());
      std::ofstream out(argv[2], std::ios::binary);
      out.write(reinterpret_cast<const char *>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
      return out ? 0 : 1;
    }
  }
  std::fprintf(stderr, "make_bad_dll: VELKPluginMain not found in %s\n", argv[1]);
  return 1;
}
