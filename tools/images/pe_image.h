// pe_image.h: a small reader of PE32+ images (Windows DLLs), enough to check
// the deliverable's headers and to load it: machine, characteristics,
// sections, data directories, exports, imports, TLS, base relocations, the
// image version and the version resource.
//
// It reads from a byte buffer and checks every offset against the buffer, so
// a damaged file gives an error, never a read outside it.
#ifndef VELK_TOOLS_PE_IMAGE_H
#define VELK_TOOLS_PE_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace refhost {

constexpr uint16_t kMachineARM64 = 0xAA64;
constexpr uint16_t kMachineAMD64 = 0x8664;
constexpr uint16_t kCharacteristicDLL = 0x2000;

// How many imported DLLs an image keeps the names of.
constexpr size_t kNamedImports = 4;

// The largest file that ReadFileBytes takes: a module is some hundreds of
// kilobytes, and a larger file is no module of ours.
constexpr uint64_t kMaxImageFileBytes = uint64_t{256} << 20;

struct PESection {
  std::string name;
  uint32_t virtualAddress = 0, virtualSize = 0;
  uint32_t rawOffset = 0, rawSize = 0;
  uint32_t characteristics = 0;
};

struct PEExport {
  std::string name; // empty for an export by ordinal only
  uint32_t ordinal = 0;
  uint32_t rva = 0;
};

struct PERelocation {
  uint32_t rva = 0;
  uint16_t type = 0; // IMAGE_REL_BASED_*: 10 is DIR64, 0 is padding
};

struct PEImage {
  uint16_t machine = 0;
  uint16_t characteristics = 0;
  uint64_t imageBase = 0;
  uint32_t sizeOfImage = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t entryPoint = 0;
  std::vector<PESection> sections;
  std::vector<PEExport> exports;  // entries of the address table that are used
  uint32_t exportOrdinalBase = 0; // the ordinal of the address table's first slot
  uint32_t exportSlots = 0;       // slots of the address table, used or empty
  // The import descriptors' count, and the names of the first kNamedImports
  // of them: a file may list tens of thousands.
  size_t importCount = 0;
  std::vector<std::string> importedDLLs;
  bool hasTLS = false;
  bool hasDelayImports = false;
  std::vector<PERelocation> relocations;
  uint16_t imageVersionMajor = 0, imageVersionMinor = 0;
  // The bytes of the version resource (VS_VERSIONINFO), empty without one.
  std::vector<uint8_t> versionResource;
};

// Parses bytes as a PE32+ image; false with error set when it is not one.
bool ParsePEImage(const std::vector<uint8_t> &bytes, PEImage *image, std::string *error);

// Reads a whole file, in one read after its size is checked: false with
// error set when it cannot be read, is no regular file (a FIFO, a device: it
// is never waited on) or is larger than kMaxImageFileBytes.
bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *bytes, std::string *error);

} // namespace refhost

#endif
