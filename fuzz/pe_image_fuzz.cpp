// pe_image_fuzz.cpp: the PE reader on any bytes. It must give an answer for
// every input, read nothing outside it, and keep what it reads bounded by
// the file: no more relocations than the file has entries for, the names of
// a few imports only.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/images/pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  refhost::PEImage image;
  std::string error;
  if (!refhost::ParsePEImage(bytes, &image, &error)) {
    if (error.empty())
      std::abort(); // refused without a reason
    return 0;
  }
  if (image.relocations.size() > size / 2 || image.importedDLLs.size() > refhost::kNamedImports ||
      image.importedDLLs.size() > image.importCount || image.versionResource.size() > size)
    std::abort();
  return 0;
}
