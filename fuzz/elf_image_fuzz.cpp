// elf_image_fuzz.cpp: the check of an ELF file before the system loader
// sees it, on any bytes. It must give an answer for every input, read
// nothing outside it, and never pass a file whose loadable segments or
// dynamic section the file does not hold (checked here again, plainly).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/images/elf_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy of exactly size bytes, so that AddressSanitizer sees a read past them.
  std::vector<uint8_t> bytes(data, data + size);
  const std::string verdict = refhost::CheckELFImage(bytes.data(), bytes.size());
  if (!verdict.empty() || size < 64 ||
      std::memcmp(data,
                  "\x7f"
                  "ELF\x02\x01",
                  6) != 0)
    return 0;
  uint64_t table = 0;
  uint16_t count = 0;
  std::memcpy(&table, data + 32, 8);
  std::memcpy(&count, data + 56, 2);
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t type = 0;
    uint64_t offset = 0, fileSize = 0, memorySize = 0;
    const uint8_t *p = data + table + 56u * i;
    std::memcpy(&type, p, 4);
    std::memcpy(&offset, p + 8, 8);
    std::memcpy(&fileSize, p + 32, 8);
    std::memcpy(&memorySize, p + 40, 8);
    if ((type == 1 || type == 2) && (offset > size || fileSize > size - offset))
      std::abort(); // passed with a segment the file ends inside of
    if (type == 1 && fileSize > memorySize)
      std::abort(); // passed with more file bytes than memory
  }
  return 0;
}
