// pe_image.cpp: PE32+ header, export, import, TLS and relocation reading,
// one function per structure of the file.
#include "tools/images/pe_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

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

// The image being read: the bytes, the headers read so far, the optional
// header's place, and the first thing found wrong.
struct Parse {
  Reader r;
  PEImage *image;
  uint64_t optional = 0; // file offset of the optional header
  uint32_t dirCount = 0;
  std::string error;

  bool Fail(const std::string &what) {
    if (error.empty())
      error = what;
    return false;
  }

  // A data directory's size; 0 for one the image does not have.
  uint32_t DirectorySize(uint32_t index) {
    return index < dirCount ? r.U32(optional + 112 + 8 * uint64_t{index} + 4) : 0;
  }

  // A data directory's file offset and size (0 for one the image does not
  // have); fails, naming it, when it lies outside the sections' file bytes.
  bool Directory(uint32_t index, const char *what, uint64_t *at, uint32_t *size) {
    *at = 0;
    *size = DirectorySize(index);
    return *size == 0 || Offset(r.U32(optional + 112 + 8 * uint64_t{index}), at) ||
           Fail(std::string(what) + " outside the sections");
  }

  // An RVA to a file offset, through the section that holds it.
  bool Offset(uint32_t rva, uint64_t *at) const {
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
  }
};

// The DOS stub's pointer, the file header, the optional header and the
// section table.
bool ReadHeaders(Parse &p) {
  Reader &r = p.r;
  PEImage *image = p.image;
  if (r.U16(0) != 0x5A4D)
    return p.Fail("not a PE image (no MZ header)");
  const uint32_t pe = r.U32(0x3C);
  if (r.U32(pe) != 0x00004550)
    return p.Fail("not a PE image (no PE signature)");
  image->machine = r.U16(pe + 4);
  const uint16_t sectionCount = r.U16(pe + 6);
  const uint16_t optionalSize = r.U16(pe + 20);
  image->characteristics = r.U16(pe + 22);
  const uint64_t opt = uint64_t{pe} + 24;
  if (r.U16(opt) != 0x20B)
    return p.Fail("not a PE32+ image");
  p.optional = opt;
  image->entryPoint = r.U32(opt + 16);
  image->imageBase = r.U64(opt + 24);
  image->imageVersionMajor = r.U16(opt + 44);
  image->imageVersionMinor = r.U16(opt + 46);
  image->sizeOfImage = r.U32(opt + 56);
  image->sizeOfHeaders = r.U32(opt + 60);
  p.dirCount = r.U32(opt + 108);
  const uint64_t sectionTable = opt + optionalSize;
  for (uint16_t i = 0; i < sectionCount && r.ok; ++i) {
    const uint64_t s = sectionTable + 40u * i;
    PESection sec;
    for (int c = 0; c < 8 && r.Has(s + c, 1) && p.r.bytes[s + c] != 0; ++c)
      sec.name.push_back(static_cast<char>(p.r.bytes[s + c]));
    sec.virtualSize = r.U32(s + 8);
    sec.virtualAddress = r.U32(s + 12);
    sec.rawSize = r.U32(s + 16);
    sec.rawOffset = r.U32(s + 20);
    sec.characteristics = r.U32(s + 36);
    image->sections.push_back(sec);
  }
  return r.ok || p.Fail("truncated PE headers");
}

// The export directory: the address table, and the names that point into it.
bool ReadExports(Parse &p) {
  Reader &r = p.r;
  uint32_t size = 0;
  uint64_t at = 0;
  if (!p.Directory(0, "export directory", &at, &size))
    return false;
  if (size == 0)
    return true;
  const uint32_t base = r.U32(at + 16);
  const uint32_t functionCount = r.U32(at + 20);
  const uint32_t nameCount = r.U32(at + 24);
  uint64_t functions = 0, names = 0, ordinals = 0;
  if (!p.Offset(r.U32(at + 28), &functions) || !p.Offset(r.U32(at + 32), &names) ||
      (nameCount != 0 && !p.Offset(r.U32(at + 36), &ordinals)))
    return p.Fail("export tables outside the sections");
  if (functionCount > 65536 || nameCount > 65536)
    return p.Fail("export table too large");
  p.image->exportOrdinalBase = base;
  p.image->exportSlots = functionCount;
  std::vector<std::string> nameOf(functionCount);
  for (uint32_t i = 0; i < nameCount && r.ok; ++i) {
    const uint16_t index = r.U16(ordinals + 2u * i);
    uint64_t nameAt = 0;
    if (index >= functionCount || !p.Offset(r.U32(names + 4u * i), &nameAt))
      return p.Fail("bad export name table");
    nameOf[index] = r.CString(nameAt);
  }
  for (uint32_t i = 0; i < functionCount && r.ok; ++i) {
    const uint32_t f = r.U32(functions + 4u * i);
    if (f != 0)
      p.image->exports.push_back({nameOf[i], base + i, f});
  }
  return true;
}

// The import descriptors, up to the empty one that ends them: all counted,
// the first few named.
bool ReadImports(Parse &p) {
  Reader &r = p.r;
  uint32_t size = 0;
  uint64_t at = 0;
  if (!p.Directory(1, "import directory", &at, &size))
    return false;
  if (size == 0)
    return true;
  for (uint64_t d = at;; d += 20) {
    const uint32_t nameRva = r.U32(d + 12);
    if (!r.ok || (r.U32(d) == 0 && nameRva == 0))
      break;
    ++p.image->importCount;
    uint64_t nameAt = 0;
    if (p.image->importedDLLs.size() < kNamedImports)
      p.image->importedDLLs.push_back(p.Offset(nameRva, &nameAt) ? r.CString(nameAt) : "?");
  }
  return true;
}

// The base relocation blocks, each inside the directory and the file.
bool ReadRelocations(Parse &p) {
  Reader &r = p.r;
  uint32_t size = 0;
  uint64_t at = 0;
  if (!p.Directory(5, "relocations", &at, &size))
    return false;
  if (size == 0)
    return true;
  if (!r.Has(at, size))
    return p.Fail("the relocation directory runs past the end of the file");
  const uint64_t end = at + size;
  while (at + 8 <= end) {
    const uint32_t page = r.U32(at);
    const uint32_t blockSize = r.U32(at + 4);
    if (blockSize < 8 || blockSize > end - at)
      return p.Fail("bad relocation block");
    for (uint64_t e = at + 8; e + 2 <= at + blockSize; e += 2) {
      const uint16_t entry = r.U16(e);
      p.image->relocations.push_back({page + (entry & 0xFFFu), static_cast<uint16_t>(entry >> 12)});
    }
    at += blockSize;
  }
  return true;
}

// The resources: of type 16 (version), its first name and language.
bool ReadVersionResource(Parse &p) {
  Reader &r = p.r;
  uint32_t size = 0;
  uint64_t root = 0;
  if (!p.Directory(2, "resource directory", &root, &size))
    return false;
  if (size == 0)
    return true;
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
  const int64_t languages = names >= 0 && (names & 0x80000000) ? entry(names & 0x7FFFFFFF, -1) : -1;
  const int64_t data =
      languages >= 0 && (languages & 0x80000000) ? entry(languages & 0x7FFFFFFF, -1) : -1;
  if (data >= 0 && !(data & 0x80000000)) {
    uint64_t bytesAt = 0;
    const uint32_t dataSize = r.U32(root + data + 4);
    if (!p.Offset(r.U32(root + data), &bytesAt) || !r.Has(bytesAt, dataSize))
      return p.Fail("version resource outside the sections");
    p.image->versionResource.assign(r.bytes.begin() + static_cast<ptrdiff_t>(bytesAt),
                                    r.bytes.begin() + static_cast<ptrdiff_t>(bytesAt + dataSize));
  }
  return true;
}

} // namespace

bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
  // Opened without waiting, so that a FIFO is refused rather than waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info = {};
  std::string problem;
  if (fstat(fd, &info) != 0)
    problem = std::strerror(errno);
  else if (S_ISDIR(info.st_mode))
    problem = std::strerror(EISDIR);
  else if (!S_ISREG(info.st_mode))
    problem = "not a regular file";
  else if (static_cast<uint64_t>(info.st_size) > kMaxImageFileBytes)
    problem = std::to_string(info.st_size) + " bytes, more than the " +
              std::to_string(kMaxImageFileBytes >> 20) + " MiB a module can be";
  if (problem.empty()) {
    bytes->resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        problem = n == 0 ? "the file shrank while it was read" : std::strerror(errno);
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  close(fd);
  if (!problem.empty()) {
    bytes->clear();
    *error = "cannot read " + path + ": " + problem;
    return false;
  }
  return true;
}

bool ParsePEImage(const std::vector<uint8_t> &bytes, PEImage *image, std::string *error) {
  Parse p{Reader{bytes}, image, 0, 0, std::string()};
  const bool ok = ReadHeaders(p) && ReadExports(p) && ReadImports(p) && ReadRelocations(p) &&
                  ReadVersionResource(p);
  image->hasTLS = false;
  image->hasDelayImports = false;
  if (ok) {
    image->hasTLS = p.DirectorySize(9) != 0;
    image->hasDelayImports = p.DirectorySize(13) != 0;
  }
  if (ok && !p.r.ok)
    p.Fail("truncated PE image");
  if (!p.error.empty()) {
    *error = p.error;
    return false;
  }
  return true;
}

} // namespace refhost
