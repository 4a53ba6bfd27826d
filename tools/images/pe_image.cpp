// pe_image.cpp: PE32+ header, export, import, TLS and relocation reading.
#include "tools/images/pe_image.h"

#include <fstream>
#include <iterator>

namespace refhost {

namespace {

struct Reader {
  const std::vector<uint8_t> &bytes;
  bool ok = true;

  bool Has(uint64_t at, uint64_t size) {
    if (at > bytes.size() || size > bytes.size() - at)
      ok = false;
    return ok;
  }
  uint64_t Le(uint64_t at, int width) {
    if (!Has(at, static_cast<uint64_t>(width)))
      return 0;
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
      v = (v << 8) | bytes[at + static_cast<uint64_t>(i)];
    return v;
  }
  uint16_t U16(uint64_t at) { return static_cast<uint16_t>(Le(at, 2)); }
  uint32_t U32(uint64_t at) { return static_cast<uint32_t>(Le(at, 4)); }
  uint64_t U64(uint64_t at) { return Le(at, 8); }
  std::string CString(uint64_t at) {
    std::string s;
    while (Has(at, 1) && bytes[at] != 0 && s.size() < 4096)
      s.push_back(static_cast<char>(bytes[at++]));
    return s;
  }
};

} // namespace

bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read " + path;
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

bool ParsePEImage(const std::vector<uint8_t> &bytes, PEImage *image, std::string *error) {
  Reader r{bytes};
  auto fail = [&](const std::string &what) {
    *error = what;
    return false;
  };
  if (r.U16(0) != 0x5A4D)
    return fail("not a PE image (no MZ header)");
  const uint32_t pe = r.U32(0x3C);
  if (r.U32(pe) != 0x00004550)
    return fail("not a PE image (no PE signature)");
  image->machine = r.U16(pe + 4);
  const uint16_t sectionCount = r.U16(pe + 6);
  const uint16_t optionalSize = r.U16(pe + 20);
  image->characteristics = r.U16(pe + 22);
  const uint64_t opt = pe + 24;
  if (r.U16(opt) != 0x20B)
    return fail("not a PE32+ image");
  image->entryPoint = r.U32(opt + 16);
  image->imageBase = r.U64(opt + 24);
  image->imageVersionMajor = r.U16(opt + 44);
  image->imageVersionMinor = r.U16(opt + 46);
  image->sizeOfImage = r.U32(opt + 56);
  image->sizeOfHeaders = r.U32(opt + 60);
  const uint32_t dirCount = r.U32(opt + 108);
  auto dir = [&](uint32_t index, uint32_t *rva, uint32_t *size) {
    *rva = *size = 0;
    if (index < dirCount) {
      *rva = r.U32(opt + 112 + 8 * index);
      *size = r.U32(opt + 112 + 8 * index + 4);
    }
  };
  const uint64_t sectionTable = opt + optionalSize;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint64_t s = sectionTable + 40u * i;
    PESection sec;
    for (int c = 0; c < 8 && r.Has(s + c, 1) && bytes[s + c] != 0; ++c)
      sec.name.push_back(static_cast<char>(bytes[s + c]));
    sec.virtualSize = r.U32(s + 8);
    sec.virtualAddress = r.U32(s + 12);
    sec.rawSize = r.U32(s + 16);
    sec.rawOffset = r.U32(s + 20);
    sec.characteristics = r.U32(s + 36);
    image->sections.push_back(sec);
  }
  if (!r.ok)
    return fail("truncated PE headers");

  // An RVA to a file offset, through the section that holds it.
  auto offset = [&](uint32_t rva, uint64_t *at) {
    for (const PESection &sec : image->sections) {
      const uint32_t span = sec.virtualSize > sec.rawSize ? sec.virtualSize : sec.rawSize;
      if (rva >= sec.virtualAddress && rva - sec.virtualAddress < span) {
        if (rva - sec.virtualAddress >= sec.rawSize)
          return false;
        *at = uint64_t{sec.rawOffset} + (rva - sec.virtualAddress);
        return true;
      }
    }
    if (rva < image->sizeOfHeaders) {
      *at = rva;
      return true;
    }
    return false;
  };

  uint32_t rva = 0, size = 0;
  uint64_t at = 0;
  dir(0, &rva, &size); // exports
  if (size != 0) {
    if (!offset(rva, &at))
      return fail("export directory outside the sections");
    const uint32_t base = r.U32(at + 16);
    const uint32_t functionCount = r.U32(at + 20);
    const uint32_t nameCount = r.U32(at + 24);
    uint64_t functions = 0, names = 0, ordinals = 0;
    if (!offset(r.U32(at + 28), &functions) || !offset(r.U32(at + 32), &names) ||
        (nameCount != 0 && !offset(r.U32(at + 36), &ordinals)))
      return fail("export tables outside the sections");
    if (functionCount > 65536 || nameCount > 65536)
      return fail("export table too large");
    image->exportOrdinalBase = base;
    image->exportSlots = functionCount;
    std::vector<std::string> nameOf(functionCount);
    for (uint32_t i = 0; i < nameCount; ++i) {
      const uint16_t index = r.U16(ordinals + 2u * i);
      uint64_t nameAt = 0;
      if (index >= functionCount || !offset(r.U32(names + 4u * i), &nameAt))
        return fail("bad export name table");
      nameOf[index] = r.CString(nameAt);
    }
    for (uint32_t i = 0; i < functionCount; ++i) {
      const uint32_t f = r.U32(functions + 4u * i);
      if (f != 0)
        image->exports.push_back({nameOf[i], base + i, f});
    }
  }
  dir(1, &rva, &size); // imports
  if (size != 0) {
    if (!offset(rva, &at))
      return fail("import directory outside the sections");
    for (uint64_t d = at;; d += 20) {
      const uint32_t nameRva = r.U32(d + 12);
      if (!r.ok || (r.U32(d) == 0 && nameRva == 0))
        break;
      uint64_t nameAt = 0;
      image->importedDLLs.push_back(offset(nameRva, &nameAt) ? r.CString(nameAt) : "?");
    }
  }
  dir(9, &rva, &size); // TLS
  image->hasTLS = size != 0;
  dir(13, &rva, &size); // delay imports
  image->hasDelayImports = size != 0;
  dir(5, &rva, &size); // base relocations
  if (size != 0) {
    if (!offset(rva, &at))
      return fail("relocations outside the sections");
    const uint64_t end = at + size;
    while (at + 8 <= end) {
      const uint32_t page = r.U32(at);
      const uint32_t blockSize = r.U32(at + 4);
      if (blockSize < 8 || at + blockSize > end)
        return fail("bad relocation block");
      for (uint64_t e = at + 8; e + 2 <= at + blockSize; e += 2) {
        const uint16_t entry = r.U16(e);
        image->relocations.push_back({page + (entry & 0xFFFu), static_cast<uint16_t>(entry >> 12)});
      }
      at += blockSize;
    }
  }
  dir(2, &rva, &size); // resources: type 16 (version), its first name and language
  if (size != 0) {
    uint64_t root = 0;
    if (!offset(rva, &root))
      return fail("resource directory outside the sections");
    // The entry with the given ID (or the first, for -1) of a directory at
    // offset within the resources; its target's offset, or -1.
    auto entry = [&](uint64_t directory, int64_t id) -> int64_t {
      const uint32_t count = uint32_t{r.U16(root + directory + 12)} + r.U16(root + directory + 14);
      for (uint32_t i = 0; i < count && i < 1024 && r.ok; ++i) {
        const uint64_t e = root + directory + 16 + 8u * i;
        if (id < 0 || r.U32(e) == static_cast<uint32_t>(id))
          return r.U32(e + 4);
      }
      return -1;
    };
    const int64_t names = entry(0, 16);
    const int64_t languages =
        names >= 0 && (names & 0x80000000) ? entry(names & 0x7FFFFFFF, -1) : -1;
    const int64_t data =
        languages >= 0 && (languages & 0x80000000) ? entry(languages & 0x7FFFFFFF, -1) : -1;
    if (data >= 0 && !(data & 0x80000000)) {
      uint64_t bytesAt = 0;
      const uint32_t dataSize = r.U32(root + data + 4);
      if (!offset(r.U32(root + data), &bytesAt) || !r.Has(bytesAt, dataSize))
        return fail("version resource outside the sections");
      image->versionResource.assign(bytes.begin() + static_cast<ptrdiff_t>(bytesAt),
                                    bytes.begin() + static_cast<ptrdiff_t>(bytesAt + dataSize));
    }
  }
  if (!r.ok)
    return fail("truncated PE image");
  return true;
}

} // namespace refhost
