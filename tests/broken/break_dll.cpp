// break_dll.cpp: makes a broken copy of a Windows DLL of the module, for the
// checks that the Windows-loader suite must fail.
//
//   velk_break_dll IN.dll OUT.dll relocation|export-name
//
// relocation:  the base relocation of EncodeBase64's declaration pointer in
//              its method record becomes padding, so that a loader that
//              relocates the image leaves that one pointer at the preferred
//              base;
// export-name: VELKPluginMain's name in the export table loses its last
//              letter to an X.
// Every other byte stays as it was. Fails with a one-line message when the
// DLL does not hold what is to be changed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/images/pe_image.h"

namespace {

int Fail(const std::string &what) {
  std::fprintf(stderr, "velk_break_dll: %s\n", what.c_str());
  return 1;
}

uint32_t U32(const std::vector<uint8_t> &b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The file offset of an RVA inside a section's raw bytes, or 0.
size_t FileOffset(const refhost::PEImage &pe, uint32_t rva) {
  for (const refhost::PESection &s : pe.sections)
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize)
      return s.rawOffset + (rva - s.virtualAddress);
  return 0;
}

// The RVA of an image's data directory entry.
uint32_t DirectoryRva(const std::vector<uint8_t> &b, int index, uint32_t *size) {
  const size_t opt = U32(b, 0x3C) + 24;
  *size = U32(b, opt + 112 + 8 * index + 4);
  return U32(b, opt + 112 + 8 * index);
}

bool BreakRelocation(const refhost::PEImage &pe, std::vector<uint8_t> &b, std::string *error) {
  const std::string text = "EncodeBase64(data As String";
  const auto at = std::search(b.begin(), b.end(), text.begin(), text.end());
  if (at == b.end()) {
    *error = "no EncodeBase64 declaration text";
    return false;
  }
  // The file offset of the text as the address that the record holds.
  const size_t textOffset = static_cast<size_t>(at - b.begin());
  uint64_t textAddress = 0;
  for (const refhost::PESection &s : pe.sections)
    if (textOffset >= s.rawOffset && textOffset - s.rawOffset < s.rawSize)
      textAddress = pe.imageBase + s.virtualAddress + (textOffset - s.rawOffset);
  uint32_t size = 0;
  const size_t blocks = FileOffset(pe, DirectoryRva(b, 5, &size));
  for (size_t block = blocks; block + 8 <= blocks + size;) {
    const uint32_t page = U32(b, block), blockSize = U32(b, block + 4);
    if (blockSize < 8)
      break;
    for (size_t e = block + 8; e + 2 <= block + blockSize; e += 2) {
      const uint16_t entry = static_cast<uint16_t>(b[e] | b[e + 1] << 8);
      const size_t slot = FileOffset(pe, page + (entry & 0xFFFu));
      uint64_t value = 0;
      if ((entry >> 12) == 10 && slot != 0)
        std::memcpy(&value, b.data() + slot, 8);
      if (value == textAddress) {
        b[e + 1] &= 0x0F; // type 0: padding, skipped by the loader
        return true;
      }
    }
    block += blockSize;
  }
  *error = "no base relocation of a pointer to the EncodeBase64 declaration";
  return false;
}

bool BreakExportName(const refhost::PEImage &pe, std::vector<uint8_t> &b, std::string *error) {
  uint32_t size = 0;
  const size_t exports = FileOffset(pe, DirectoryRva(b, 0, &size));
  if (size == 0 || exports == 0 || U32(b, exports + 24) == 0) {
    *error = "no export name table";
    return false;
  }
  const size_t names = FileOffset(pe, U32(b, exports + 32));
  const size_t name = FileOffset(pe, U32(b, names));
  static const char kName[] = "VELKPluginMain";
  if (names == 0 || name == 0 || name + sizeof kName > b.size() ||
      std::memcmp(&b[name], kName, sizeof kName) != 0) {
    *error = "the first export name is not VELKPluginMain";
    return false;
  }
  b[name + 13] = 'X';
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4)
    return Fail("usage: velk_break_dll IN.dll OUT.dll relocation|export-name");
  std::vector<uint8_t> bytes;
  std::string error;
  refhost::PEImage pe;
  if (!refhost::ReadFileBytes(argv[1], &bytes, &error) ||
      !refhost::ParsePEImage(bytes, &pe, &error))
    return Fail(error);
  const std::string kind = argv[3];
  bool ok = false;
  if (kind == "relocation")
    ok = BreakRelocation(pe, bytes, &error);
  else if (kind == "export-name")
    ok = BreakExportName(pe, bytes, &error);
  else
    return Fail("unknown kind " + kind + " (relocation or export-name)");
  if (!ok)
    return Fail(std::string(argv[1]) + ": " + error);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out)
    return Fail(std::string("cannot write ") + argv[2]);
  return 0;
}
