// elf_image.cpp: an ELF file's header, program headers and dynamic section
// against its size and its segments.
#include "tools/images/elf_image.h"

#include <cstring>
#include <vector>

namespace refhost {

namespace {

// The 64-bit ELF header and program header, as far as they are read here.
constexpr size_t kHeaderSize = 64;
constexpr size_t kMachineOffset = 18;       // e_machine
constexpr size_t kProgramHeaderOffset = 32; // e_phoff
// This and the next constant are byte offsets of header fields, not a size and a count.
// kProgramHeaderCount and kSegmentSize are both 56 by coincidence, so one can't stand in for the
// other.
constexpr size_t kProgramHeaderSize = 54;   // e_phentsize
constexpr size_t kProgramHeaderCount = 56;  // e_phnum
constexpr size_t kSegmentSize = 56;         // sizeof(Elf64_Phdr)
constexpr uint32_t kLoadSegment = 1;        // PT_LOAD
constexpr uint32_t kDynamicSegment = 2;     // PT_DYNAMIC
constexpr size_t kDynamicEntrySize = 16;    // sizeof(Elf64_Dyn)

// Machines (e_machine), by the names the Linux archives use.
struct Machine {
  uint16_t number;
  const char *name;
};
constexpr Machine kMachines[] = {{62, "x86-64"}, {183, "aarch64"}};
#if defined(__x86_64__)
constexpr uint16_t kThisMachine = 62;
#elif defined(__aarch64__)
constexpr uint16_t kThisMachine = 183;
#else
// No entry of kMachines has number 0, so on such a build a mismatch message calls the host "this
// machine".
constexpr uint16_t kThisMachine = 0;
#endif

// Dynamic tags whose value is an address in the image, and those whose value
// is the size of the table at another tag's address.
constexpr uint64_t kAddressTags[] = {
    3,          4,          5,          6, 7, 12, 13, 17, 23, 25, 26, 32, // PLTGOT .. PREINIT_ARRAY
    0x6ffffef5,                                                           // GNU_HASH
    0x6ffffff0, 0x6ffffffc, 0x6ffffffe,                                   // VERSYM, VERDEF, VERNEED
};
// Both numbers are dynamic tags, not values: the entry tagged address says where the table starts,
// the entry tagged size how many bytes it has.
struct SizedTable {
  uint64_t address, size;
  const char *name;
};
constexpr SizedTable kSizedTables[] = {{5, 10, "string table"},
                                       {7, 8, "relocations"},
                                       {23, 2, "PLT relocations"},
                                       {25, 27, "initialiser array"},
                                       {26, 28, "finaliser array"}};
// Tags whose value is an offset into the string table.
constexpr uint64_t kStringTags[] = {1, 14, 15, 29}; // NEEDED, SONAME, RPATH, RUNPATH

// Builds the value from the last byte down to the first, so neither the host's byte order nor the
// alignment of the pointer matters. The bytes B7 00 give 0, then (0 << 8) | 0xB7 = 183. The caller
// must have checked that sizeof(T) bytes are there.
template <class T> T Little(const uint8_t *at) {
  T value = 0;
  for (size_t i = sizeof(T); i-- > 0;)
    value = static_cast<T>((value << 8) | at[i]);
  return value;
}

struct Segment {
  uint32_t type;
  uint64_t offset, address, fileSize, memorySize;
};

// Whether [address, address + size) lies in the file bytes of a loadable segment.
bool Loaded(const std::vector<Segment> &segments, uint64_t address, uint64_t size) {
  // Subtracting instead of adding keeps huge addresses from wrapping round. With 0x200 file bytes
  // at 0x1000, address 0x11F0 leaves 0x10 bytes: size 0x10 fits, 0x11 does not. Memory beyond
  // fileSize does not count, and a range across two segments fails.
  for (const Segment &s : segments)
    if (s.type == kLoadSegment && address >= s.address && address - s.address <= s.fileSize &&
        size <= s.fileSize - (address - s.address))
      return true;
  return false;
}

std::string Hex(uint64_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  // The body runs once even for 0, which gives "0x0"; 31 gives F, then 1 in front of it: "0x1F".
  do {
    s.insert(s.begin(), kDigits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return "0x" + s;
}

// The dynamic section's entries against the segments.
std::string CheckDynamic(const uint8_t *bytes, const Segment &dynamic,
                         const std::vector<Segment> &segments) {
  // The multiple of 16 keeps the loop below inside the section: with 40 bytes, its third entry
  // would be read from bytes 32 to 47.
  if (!Loaded(segments, dynamic.address, dynamic.fileSize) ||
      dynamic.fileSize % kDynamicEntrySize != 0)
    return "bad ELF file: the dynamic section lies outside the loaded segments";
  std::vector<std::pair<uint64_t, uint64_t>> entries;
  for (uint64_t at = 0; at < dynamic.fileSize; at += kDynamicEntrySize) {
    // Reads go by file offset, not address; CheckELFImage has already checked that offset and
    // fileSize lie within the file. A zero tag ends the list, and entries after it are ignored.
    const uint64_t tag = Little<uint64_t>(bytes + dynamic.offset + at);
    if (tag == 0)
      break;
    entries.emplace_back(tag, Little<uint64_t>(bytes + dynamic.offset + at + 8));
  }
  // The first entry with the tag wins; without one, *out keeps its old value.
  auto value = [&](uint64_t tag, uint64_t *out) {
    for (const auto &[t, v] : entries)
      if (t == tag) {
        *out = v;
        return true;
      }
    return false;
  };
  // One byte is enough here, since an address entry carries no size; the tables whose size is
  // known are checked in full next.
  for (const auto &[tag, v] : entries)
    for (uint64_t address : kAddressTags)
      if (tag == address && !Loaded(segments, v, 1))
        return "bad ELF file: dynamic entry " + Hex(tag) + " points at " + Hex(v) +
               ", outside the loaded segments";
  // A table is checked only if both of its tags are present.
  for (const SizedTable &t : kSizedTables) {
    uint64_t address = 0, size = 0;
    if (value(t.address, &address) && value(t.size, &size) && !Loaded(segments, address, size))
      return std::string("bad ELF file: the dynamic section's ") + t.name + " (" +
             std::to_string(size) + " bytes at " + Hex(address) +
             ") runs outside the loaded segments";
  }
  // This is the string table's size, so with 100 bytes the offsets 0 to 99 pass. Without a size
  // entry, any string tag is an error.
  uint64_t strings = 0;
  const bool hasStrings = value(10, &strings);
  for (const auto &[tag, v] : entries)
    for (uint64_t s : kStringTags)
      if (tag == s && (!hasStrings || v >= strings))
        return "bad ELF file: dynamic entry " + Hex(tag) + " names string " + std::to_string(v) +
               ", outside the string table";
  uint64_t entrySize = 0;
  if (value(11, &entrySize) && entrySize != 24) // SYMENT: sizeof(Elf64_Sym)
    return "bad ELF file: symbols of " + std::to_string(entrySize) + " bytes, not 24";
  if (value(9, &entrySize) && entrySize != 24) // RELAENT: sizeof(Elf64_Rela)
    return "bad ELF file: relocations of " + std::to_string(entrySize) + " bytes, not 24";
  return "";
}

} // namespace

// Returns an empty string when no fault is found, but also when the bytes do not start as a 64-bit
// little-endian ELF file, so an empty result does not prove that the file is one. Otherwise the
// result describes the first fault met.
std::string CheckELFImage(const uint8_t *bytes, size_t size) {
  // ELFCLASS64, ELFDATA2LSB.
  if (size < 6 ||
      std::memcmp(bytes,
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      bytes[4] != 2 || bytes[5] != 1)
    return "";
  auto truncated = [&](const std::string &what) {
    return "truncated ELF file: " + what + ", and the file ends at byte " + std::to_string(size);
  };
  if (size < kHeaderSize)
    return truncated("its header takes " + std::to_string(kHeaderSize) + " bytes");
  // The machine is compared before the tables are read, so a module for another machine is
  // reported as that even if its tables are damaged too.
  const uint16_t machine = Little<uint16_t>(bytes + kMachineOffset);
  if (machine != kThisMachine) {
    const char *name = nullptr;
    const char *self = "this machine";
    for (const Machine &m : kMachines) {
      if (m.number == machine)
        name = m.name;
      if (m.number == kThisMachine)
        self = m.name;
    }
    if (name == nullptr)
      return "an ELF file for machine " + std::to_string(machine) + ", not " + self;
    return std::string("a module for ") + name + ", and this velkhost runs " + self +
           " ones (the velkhost of the Linux " + name + " archive runs it)";
  }
  const uint64_t tableOffset = Little<uint64_t>(bytes + kProgramHeaderOffset);
  const uint16_t entrySize = Little<uint16_t>(bytes + kProgramHeaderSize);
  const uint16_t count = Little<uint16_t>(bytes + kProgramHeaderCount);
  // The loop below steps by kSegmentSize, so any other entry size would misplace each header after
  // the first.
  if (entrySize != kSegmentSize)
    return "bad ELF file: program headers of " + std::to_string(entrySize) + " bytes, not " +
           std::to_string(kSegmentSize);
  const uint64_t tableSize = uint64_t{count} * kSegmentSize;
  // The first test keeps the subtraction from going below zero. In a file of 1000 bytes with the
  // table at 64, 936 bytes remain: 16 headers (896) fit, 17 (952) do not.
  if (tableOffset > size || tableSize > size - tableOffset)
    return truncated("its program headers end at byte " + std::to_string(tableOffset + tableSize));
  std::vector<Segment> segments;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t *p = bytes + tableOffset + size_t{i} * kSegmentSize;
    // Skips the flags at byte 4 and the physical address at byte 24, which no check uses.
    const Segment s{Little<uint32_t>(p), Little<uint64_t>(p + 8), Little<uint64_t>(p + 16),
                    Little<uint64_t>(p + 32), Little<uint64_t>(p + 40)};
    // Segments of other types are kept with their ranges unchecked; Loaded passes over them.
    segments.push_back(s);
    if (s.type != kLoadSegment && s.type != kDynamicSegment)
      continue;
    if (s.offset > size || s.fileSize > size - s.offset)
      return truncated((s.type == kLoadSegment ? "loadable segment " : "dynamic segment ") +
                       std::to_string(i) + " ends at byte " +
                       std::to_string(s.offset + s.fileSize));
    // Fewer file bytes than memory is normal, as the loader fills the rest with zeros; only the
    // reverse is an error.
    if (s.type == kLoadSegment && s.fileSize > s.memorySize)
      return "bad ELF file: loadable segment " + std::to_string(i) + " holds " +
             std::to_string(s.fileSize) + " bytes of the file in " + std::to_string(s.memorySize) +
             " bytes of memory";
  }
  // A second pass, because the dynamic segment's header may come before those of the loadable
  // segments its addresses are checked against.
  for (const Segment &s : segments)
    if (s.type == kDynamicSegment)
      if (std::string bad = CheckDynamic(bytes, s, segments); !bad.empty())
        return bad;
  return "";
}

} // namespace refhost
