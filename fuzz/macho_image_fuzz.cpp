// macho_image_fuzz.cpp: the Mach-O reader on any bytes, and what a loader
// does with a slice it reads: its checks before mapping, and the layout of
// the image with its rebases applied. It must give an answer for every
// input, read and write nothing outside the file and the image, and keep
// what it reads bounded by the file: no more rebases than the file holds
// pointers, no more page hashes than the signature has bytes for.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/images/macho_image.h"

namespace {

// The largest image laid out here: a slice may ask for far more memory
// than its file holds, which is no fault of the reader's.
constexpr uint64_t kMaxLayout = uint64_t{64} << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  refhost::MachOFile file;
  std::string error;
  if (!refhost::ParseMachOFile(bytes, &file, &error)) {
    if (error.empty())
      std::abort(); // refused without a reason
    return 0;
  }
  for (const refhost::MachOSlice &slice : file.slices) {
    const refhost::MachOImage &image = slice.image;
    uint64_t pointers = 0;
    for (const refhost::MachOSegment &s : image.segments)
      pointers += std::min(s.fileSize, s.size) / 8;
    if (image.rebases.size() > pointers || image.signature.pageHashes.size() > size)
      std::abort();
    uint64_t main = 0;
    (void)refhost::CheckMachOModule(bytes, slice, &main);
    const uint64_t span = refhost::MachOImageSpan(image);
    if (span == 0 || span > kMaxLayout)
      continue;
    std::vector<uint8_t> layout(span);
    (void)refhost::LayOutMachOImage(bytes, slice, layout.data(), 0x100000000, &error);
  }
  return 0;
}
