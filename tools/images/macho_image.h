// macho_image.h: a small reader of Mach-O files (the macOS dylibs of the
// module), enough to check their headers and to load them: the universal
// (fat) header and its slices, and in each 64-bit slice its load commands,
// segments and sections, the rebase information, the libraries and symbols
// it would bind, the export trie, the build version and the ad-hoc code
// signature.
//
// Every field here is declared from the published file format; nothing comes
// from a platform header. It reads from a byte buffer and checks every offset
// against the buffer, so a damaged file gives an error, never a read outside
// it.
#ifndef VELK_TOOLS_MACHO_IMAGE_H
#define VELK_TOOLS_MACHO_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace refhost {

// Magic numbers: a 64-bit slice (read little-endian) and a universal file
// (read big-endian).
constexpr uint32_t kMachOMagic64 = 0xFEEDFACFu;
constexpr uint32_t kMachOFatMagic = 0xCAFEBABEu;

// CPU types.
constexpr uint32_t kMachOCpuArm64 = 0x0100000Cu;
constexpr uint32_t kMachOCpuX86_64 = 0x01000007u;

// File types and header flags.
constexpr uint32_t kMachOFileDylib = 6;
constexpr uint32_t kMachOFlagNoUndefs = 0x1;

// Load commands that a dylib of the module may carry, and those a loader
// would act on that it must not.
constexpr uint32_t kLoadSymtab = 0x2;
constexpr uint32_t kLoadDysymtab = 0xB;
constexpr uint32_t kLoadLoadDylib = 0xC;
constexpr uint32_t kLoadIdDylib = 0xD;
constexpr uint32_t kLoadSegment64 = 0x19;
constexpr uint32_t kLoadUUID = 0x1B;
constexpr uint32_t kLoadCodeSignature = 0x1D;
constexpr uint32_t kLoadFunctionStarts = 0x26;
constexpr uint32_t kLoadDataInCode = 0x29;
constexpr uint32_t kLoadBuildVersion = 0x32;
constexpr uint32_t kLoadDyldInfoOnly = 0x80000022u;
constexpr uint32_t kLoadDyldChainedFixups = 0x80000034u;
constexpr uint32_t kLoadDyldExportsTrie = 0x80000033u;

// The platform of a build version: macOS.
constexpr uint32_t kMachOPlatformMacOS = 1;

// Code directory flags: ad hoc (no certificate), signed by the linker.
constexpr uint32_t kCodeDirectoryAdhoc = 0x2;
constexpr uint32_t kCodeDirectoryLinkerSigned = 0x20000;

struct MachOSection {
  std::string segment, name;
  uint64_t address = 0, size = 0;
  uint32_t offset = 0;
  uint32_t flags = 0; // the low byte is the section type
};

struct MachOSegment {
  std::string name;
  uint64_t address = 0, size = 0;
  uint64_t fileOffset = 0, fileSize = 0;
  uint32_t maxProtection = 0, initProtection = 0; // 1 read, 2 write, 4 execute
  std::vector<MachOSection> sections;
};

struct MachOLoadCommand {
  uint32_t cmd = 0, size = 0;
  uint32_t offset = 0; // within the slice
};

struct MachOExport {
  std::string name;
  uint64_t flags = 0;
  uint64_t address = 0; // from the start of the image
};

// A pointer that moves with the image, by its address in the image.
struct MachORebase {
  uint64_t address = 0;
  uint8_t type = 0; // 1 is a pointer, the only kind accepted here
};

// The ad-hoc code signature: its code directory, the hashes of the pages.
struct MachOCodeSignature {
  uint32_t dataOffset = 0, dataSize = 0; // of the signature in the slice
  bool hasCodeDirectory = false;
  uint32_t version = 0, flags = 0;
  std::string identifier;
  uint32_t specialSlots = 0;
  uint64_t codeLimit = 0; // the bytes of the slice that the pages cover
  uint8_t hashType = 0;   // 2 is SHA-256
  uint8_t hashSize = 0;
  uint32_t pageSize = 0;
  std::vector<std::vector<uint8_t>> pageHashes;
  uint32_t hashesOffset = 0; // in the slice, where the first page hash is
};

// One 64-bit slice.
struct MachOImage {
  uint32_t cpuType = 0, cpuSubtype = 0;
  uint32_t fileType = 0, flags = 0;
  std::vector<MachOLoadCommand> loadCommands;
  std::vector<MachOSegment> segments;
  std::vector<std::string> dylibs; // libraries it loads (LC_LOAD_DYLIB and the like)
  std::string installName;
  uint32_t currentVersion = 0, compatibilityVersion = 0; // of LC_ID_DYLIB, 0xMMMMmmpp
  std::vector<MachORebase> rebases;
  std::vector<std::string> boundSymbols; // symbols bound from other libraries
  bool hasChainedFixups = false;
  std::vector<MachOExport> exports;
  bool hasBuildVersion = false;
  uint32_t platform = 0, minOS = 0, sdk = 0; // versions as 0xMMMMmmpp
  bool hasSignature = false;
  MachOCodeSignature signature;
  uint32_t exportTrieOffset = 0, exportTrieSize = 0; // in the slice
  uint32_t rebaseOffset = 0, rebaseSize = 0;         // in the slice
};

// A slice's place in a universal file (the whole file for a thin one).
struct MachOSlice {
  uint32_t cpuType = 0, cpuSubtype = 0;
  uint64_t offset = 0, size = 0;
  uint32_t align = 0; // a power of two
  MachOImage image;
};

struct MachOFile {
  bool universal = false;
  std::vector<MachOSlice> slices;
};

// Parses bytes as a universal file or a thin 64-bit slice; false with error
// set when they are neither, or when a slice cannot be read.
bool ParseMachOFile(const std::vector<uint8_t> &bytes, MachOFile *file, std::string *error);

// Parses the slice at bytes[offset, offset + size).
bool ParseMachOImage(const std::vector<uint8_t> &bytes, uint64_t offset, uint64_t size,
                     MachOImage *image, std::string *error);

// Whether the first four bytes are those of a Mach-O slice or universal file.
bool IsMachOMagic(const uint8_t *bytes, size_t size);

// The CPU type's name ("arm64", "x86-64"), or its number in hexadecimal.
std::string MachOCpuName(uint32_t cpuType);

// Checks the slice's code signature against its bytes: the code directory's
// form and every page hash. Empty when it holds, otherwise what is wrong.
std::string CheckCodeSignature(const std::vector<uint8_t> &bytes, const MachOSlice &slice);

// Writes the page hashes of the slice's code directory anew from its bytes,
// as an ad-hoc signer would after a change to the file.
bool ResignCodeSignature(std::vector<uint8_t> *bytes, const MachOSlice &slice, std::string *error);

// The bytes from the image's lowest address to its highest, page-rounded.
uint64_t MachOImageSpan(const MachOImage &image);

// Lays the slice out at into (MachOImageSpan bytes, zeroed), as loaded at
// the address base: each segment's file bytes at its address, the rest left
// zero, and every rebase moved by base. False with error set when a segment
// or rebase lies outside the image or the file, or a rebase is of a kind
// other than a pointer.
bool LayOutMachOImage(const std::vector<uint8_t> &bytes, const MachOSlice &slice, uint8_t *into,
                      uint64_t base, std::string *error);

// What a loader of a module would have to do beyond mapping and rebasing the
// slice (load a library, bind a symbol, run an initialiser, set up
// thread-local storage, follow chained fixups): empty when nothing,
// otherwise the first such need, in words.
std::string MachONeedsBeyondMapping(const MachOImage &image);

// The slice of file for the CPU type, or null when it holds none.
const MachOSlice *FindMachOSlice(const MachOFile &file, uint32_t cpuType);

// What a loader of the module refuses in a slice before it maps anything: a
// file that is no dylib or is not linked at 0, anything to do beyond mapping
// and rebasing, a code
// signature whose pages do not match the file (required on arm64, where
// macOS kills a process that maps such a library; checked on x86-64 when
// present) and a missing _VELKPluginMain. Empty when the slice may be
// loaded, and *main is then the export's address in the image.
std::string CheckMachOModule(const std::vector<uint8_t> &bytes, const MachOSlice &slice,
                             uint64_t *main);

// SHA-256 of bytes; what the code directory's page hashes are.
std::vector<uint8_t> Sha256(const uint8_t *bytes, size_t size);

} // namespace refhost

#endif
