// elf_image.cpp: an ELF file's header and program headers against its size.
#include "tools/images/elf_image.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace refhost {

namespace {

// The 64-bit ELF header and program header, as far as they are read here.
constexpr size_t kHeaderSize = 64;
constexpr size_t kProgramHeaderOffset = 32; // e_phoff
constexpr size_t kProgramHeaderSize = 54;   // e_phentsize
constexpr size_t kProgramHeaderCount = 56;  // e_phnum
constexpr size_t kSegmentSize = 56;         // sizeof(Elf64_Phdr)
constexpr uint32_t kLoadSegment = 1;        // PT_LOAD

template <class T> T Little(const uint8_t *at) {
  T value = 0;
  for (size_t i = sizeof(T); i-- > 0;)
    value = static_cast<T>((value << 8) | at[i]);
  return value;
}

} // namespace

bool CheckELFFile(const std::string &path, std::string *error) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file)
    return true; // the loader says why it cannot open it
  const uint64_t size = static_cast<uint64_t>(file.tellg());
  uint8_t header[kHeaderSize] = {};
  file.seekg(0);
  file.read(reinterpret_cast<char *>(header), kHeaderSize);
  const uint64_t got = static_cast<uint64_t>(file.gcount());
  // ELFCLASS64, ELFDATA2LSB.
  if (got < 6 ||
      std::memcmp(header,
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      header[4] != 2 || header[5] != 1)
    return true;
  auto fail = [&](const std::string &what) {
    *error = "truncated ELF file: " + what + ", and the file ends at byte " + std::to_string(size);
    return false;
  };
  if (got < kHeaderSize)
    return fail("its header takes " + std::to_string(kHeaderSize) + " bytes");
  const uint64_t tableOffset = Little<uint64_t>(header + kProgramHeaderOffset);
  const uint16_t entrySize = Little<uint16_t>(header + kProgramHeaderSize);
  const uint16_t count = Little<uint16_t>(header + kProgramHeaderCount);
  if (entrySize != kSegmentSize) {
    *error = "bad ELF file: program headers of " + std::to_string(entrySize) + " bytes, not " +
             std::to_string(kSegmentSize);
    return false;
  }
  const uint64_t tableSize = uint64_t{count} * kSegmentSize;
  if (tableOffset > size || tableSize > size - tableOffset)
    return fail("its program headers end at byte " + std::to_string(tableOffset + tableSize));
  std::vector<uint8_t> table(tableSize);
  file.seekg(static_cast<std::streamoff>(tableOffset));
  file.read(reinterpret_cast<char *>(table.data()), static_cast<std::streamsize>(tableSize));
  if (static_cast<uint64_t>(file.gcount()) != tableSize)
    return fail("its program headers could not be read whole");
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t *segment = table.data() + size_t{i} * kSegmentSize;
    if (Little<uint32_t>(segment) != kLoadSegment)
      continue;
    const uint64_t offset = Little<uint64_t>(segment + 8); // p_offset
    const uint64_t bytes = Little<uint64_t>(segment + 32); // p_filesz
    if (offset > size || bytes > size - offset)
      return fail("loadable segment " + std::to_string(i) + " ends at byte " +
                  std::to_string(offset + bytes));
  }
  return true;
}

} // namespace refhost
