// macho_image.cpp: the Mach-O reader. Multi-byte fields of a slice are
// little-endian (both machines here are); the universal header and the
// code signature are big-endian.
#include "tools/images/macho_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace refhost {

namespace {

// Section types a loader would act on.
constexpr uint32_t kSectionTypeMask = 0xFF;
// MachONeedsBeyondMapping refuses a section of this type, of the finaliser type or of type 0x16:
// each lists code to run at load or unload, which no step here would run.
constexpr uint32_t kSectionInitPointers = 0x9;
constexpr uint32_t kSectionTermPointers = 0xA;
// The thread-local types are consecutive, so one range test covers 0x11 to 0x15; 0x16, just past
// them, needs its own test.
constexpr uint32_t kSectionThreadLocalFirst = 0x11;
constexpr uint32_t kSectionThreadLocalLast = 0x15;
constexpr uint32_t kSectionInitOffsets = 0x16;

// Load commands that name a library to load.
constexpr uint32_t kLoadWeakDylib = 0x80000018u;
// The top bit is part of the command's value (it marks a command that dyld must understand), so
// these are compared whole, without masking it off.
constexpr uint32_t kLoadReexportDylib = 0x8000001Fu;
constexpr uint32_t kLoadLazyDylib = 0x20;
constexpr uint32_t kLoadUpwardDylib = 0x80000023u;
constexpr uint32_t kLoadDyldInfo = 0x22;

// Rebase opcodes (high nibble) and the one rebase type accepted.
constexpr uint8_t kRebaseDone = 0x00;
// The low nibble is the opcode's immediate: byte 0x11 is this opcode with immediate 1, which sets
// the type to kRebaseTypePointer.
constexpr uint8_t kRebaseSetType = 0x10;
constexpr uint8_t kRebaseSetSegmentAndOffset = 0x20;
constexpr uint8_t kRebaseAddAddress = 0x30;
constexpr uint8_t kRebaseAddAddressScaled = 0x40;
constexpr uint8_t kRebaseDoImmediateTimes = 0x50;
constexpr uint8_t kRebaseDoUlebTimes = 0x60;
constexpr uint8_t kRebaseDoAddAddress = 0x70;
constexpr uint8_t kRebaseDoUlebTimesSkipping = 0x80;
constexpr uint8_t kRebaseTypePointer = 1;

// Bind opcodes (high nibble), only as far as reading them needs.
constexpr uint8_t kBindSetOrdinalUleb = 0x20;
constexpr uint8_t kBindSetSymbol = 0x40;
constexpr uint8_t kBindSetAddend = 0x60;
constexpr uint8_t kBindSetSegmentAndOffset = 0x70;
constexpr uint8_t kBindAddAddress = 0x80;
constexpr uint8_t kBindDoAddAddress = 0xA0;
constexpr uint8_t kBindDoUlebTimesSkipping = 0xC0;
// Only the form with a low nibble of 0 is followed by a number, so ParseBinds looks at the
// immediate for this opcode alone.
constexpr uint8_t kBindThreaded = 0xD0;

// Export flags: a re-export and a stub with a resolver carry more fields.
constexpr uint64_t kExportReexport = 0x8;
// A re-export stores a library ordinal and a name where others store an address; a stub stores its
// address and then its resolver's.
constexpr uint64_t kExportStubAndResolver = 0x10;

// Code signature blobs.
constexpr uint32_t kSuperBlobMagic = 0xFADE0CC0u;
constexpr uint32_t kCodeDirectoryMagic = 0xFADE0C02u;
constexpr uint32_t kSlotCodeDirectory = 0;
constexpr uint8_t kHashSha256 = 2;

// The unit MachOImageSpan rounds to. The page size of a code signature is separate: it comes from
// the code directory.
constexpr uint64_t kPage = 0x1000;

// Built byte by byte, so p needs no alignment and the host's byte order does not matter. The
// caller must know that four bytes are there. Each byte is widened before its shift, as a shift of
// a promoted int by 24 could reach the sign bit.
uint32_t Le32(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t Le64(const uint8_t *p) {
  return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32;
}
uint32_t Be32(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

std::string Hex(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

// A fixed-size name field, up to its first zero byte.
std::string FixedName(const uint8_t *p, size_t size) {
  // A name that fills its whole field has no zero byte after it, so the length is bounded by size
  // first.
  size_t n = 0;
  while (n < size && p[n] != 0)
    ++n;
  return std::string(reinterpret_cast<const char *>(p), n);
}

// Reads the variable-length encodings of the dyld information streams,
// never past end; ok turns false at the first read that would.
struct Stream {
  // Both pointers are borrowed: at is the next unread byte, end is one past the last, and the
  // buffer must outlive the stream.
  const uint8_t *at;
  const uint8_t *end;
  // Never set back to true, so a caller can read several fields in a row and test once afterwards.
  bool ok = true;

  // Also true after a failed read, so that loops stop; the caller must then look at ok to tell a
  // clean end from a cut one.
  bool Done() const { return !ok || at >= end; }

  // The 0 returned on failure is no data; Uleb and CString test ok right after the call before
  // they use it.
  uint8_t Byte() {
    if (at >= end) {
      ok = false;
      return 0;
    }
    return *at++;
  }

  // ULEB128: seven bits a byte, lowest first, with the top bit set while more follow. The bytes E5
  // 8E 26 give 0x65 + (0x0E << 7) + (0x26 << 14) = 624485.
  uint64_t Uleb() {
    uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
      const uint8_t b = Byte();
      // Ten bytes, at shifts 0 to 63, are the most a 64-bit value takes; an eleventh would shift
      // by 70, which C++ leaves undefined, so it counts as a failed read.
      if (!ok || shift > 63) {
        ok = false;
        return 0;
      }
      v |= uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0)
        return v;
    }
  }

  // The closing zero byte is consumed but not stored. When the stream ends before one, the
  // characters read so far come back with ok false.
  std::string CString() {
    std::string s;
    for (;;) {
      const uint8_t c = Byte();
      if (!ok || c == 0)
        return s;
      s.push_back(static_cast<char>(c));
    }
  }
};

// The range [offset, offset + size) lies within [0, total).
bool Within(uint64_t offset, uint64_t size, uint64_t total) {
  // The sum is never formed, since it could wrap: offset 2^64 - 8 with size 16 would add up to 8
  // and seem to fit. An empty range at total itself passes.
  return offset <= total && size <= total - offset;
}

bool ParseRebases(const uint8_t *slice, const MachOImage &image, uint32_t offset, uint32_t size,
                  std::vector<MachORebase> *out, std::string *error) {
  // The opcodes drive a small state machine: type, segment and address keep their values from one
  // opcode to the next, and each "do" opcode emits rebases from them. For example 11, 21 10, 52
  // sets type 1, then segment 1 at offset 0x10, then emits rebases at offsets 0x10 and 0x18. The
  // caller has already checked that the stream lies in the slice.
  Stream s{slice + offset, slice + offset + size};
  uint8_t type = 0;
  // No segment is chosen yet, so a rebase that comes before any segment opcode is refused instead
  // of landing in segment 0.
  int segment = -1;
  uint64_t address = 0;
  // Each rebase moves a pointer inside its segment, one that the file holds
  // (a rebase adds the load base to what the file stores), and the file
  // holds at most one every 8 bytes: opcodes that repeat past either ask for
  // more rebases than the file can mean.
  uint64_t pointers = 0;
  // The smaller size counts, because zero-filled memory past the file's bytes holds no stored
  // pointer: a segment of 0x4000 bytes with 0x1000 in the file adds 512.
  for (const MachOSegment &seg : image.segments)
    pointers += std::min(seg.fileSize, seg.size) / 8;
  auto rebase = [&]() {
    if (segment < 0 || segment >= static_cast<int>(image.segments.size())) {
      *error = "a rebase names segment " + std::to_string(segment) + ", which does not exist";
      return false;
    }
    const MachOSegment &seg = image.segments[segment];
    // The only bounds check on address. The opcodes that move it do not check, so it may pass
    // through values outside the segment as long as it is back inside when a rebase is emitted.
    if (!Within(address, 8, seg.size)) {
      *error = "a rebase at offset " + Hex(address) + " lies outside segment " + seg.name;
      return false;
    }
    // Tested before the append, so the list cannot outgrow the count however the opcodes repeat.
    if (out->size() >= pointers) {
      *error = "the rebase information asks for more rebases than the file holds pointers (" +
               std::to_string(pointers) + ")";
      return false;
    }
    // The segment's address is added here, so later steps see offsets from the start of the image
    // and need no segment index.
    out->push_back({seg.address + address, type});
    // Every emitted rebase steps over its own pointer; skips and added amounts come on top of
    // these 8 bytes.
    address += 8;
    return true;
  };
  while (!s.Done()) {
    const uint8_t byte = s.Byte();
    const uint8_t op = byte & 0xF0, imm = byte & 0x0F;
    switch (op) {
    // Ends the stream at once; whatever follows, such as alignment padding, is not read.
    case kRebaseDone:
      return true;
    case kRebaseSetType:
      type = imm;
      break;
    case kRebaseSetSegmentAndOffset:
      segment = imm;
      address = s.Uleb();
      break;
    case kRebaseAddAddress:
      // Unsigned addition wraps, so a very large number moves the address back: adding 2^64 - 8
      // steps back by one pointer.
      address += s.Uleb();
      break;
    case kRebaseAddAddressScaled:
      address += uint64_t{imm} * 8;
      break;
    case kRebaseDoImmediateTimes:
      for (unsigned i = 0; i < imm; ++i)
        if (!rebase())
          return false;
      break;
    case kRebaseDoUlebTimes:
    case kRebaseDoUlebTimesSkipping: {
      // The count comes before the skip in the stream, so the two reads must stay in this order.
      // With address 0, 3 times and skip 8, the rebases land at 0, 16 and 32. A failed read gives
      // a count of 0, and the check after the loop reports it.
      const uint64_t times = s.Uleb();
      const uint64_t skip = op == kRebaseDoUlebTimesSkipping ? s.Uleb() : 0;
      // Refuses an absurd count before the loop starts; the product is taken in 64 bits so that it
      // does not wrap.
      if (times > size * uint64_t{64}) {
        *error = "a rebase repeats " + std::to_string(times) + " times";
        return false;
      }
      for (uint64_t i = 0; i < times; ++i) {
        if (!rebase())
          return false;
        address += skip;
      }
      break;
    }
    case kRebaseDoAddAddress:
      if (!rebase())
        return false;
      address += s.Uleb();
      break;
    default:
      *error = "unknown rebase opcode " + Hex(byte);
      return false;
    }
  }
  // A stream may also end without a done opcode: running out exactly between opcodes leaves ok
  // true and is accepted.
  if (!s.ok)
    *error = "the rebase information ends inside an opcode";
  return s.ok;
}

// Collects the names of the symbols that a bind stream binds.
bool ParseBinds(const uint8_t *slice, uint32_t offset, uint32_t size, std::vector<std::string> *out,
                std::string *error) {
  // Only names are kept, since a single bound symbol is enough for MachONeedsBeyondMapping to
  // refuse the image. The operands of other opcodes are still read, or their bytes would be taken
  // for opcodes.
  Stream s{slice + offset, slice + offset + size};
  bool any = false;
  // A zero byte does not stop this loop, unlike in ParseRebases: in a lazy bind stream it ends one
  // symbol's entry and the next one follows it.
  while (!s.Done()) {
    const uint8_t byte = s.Byte();
    const uint8_t op = byte & 0xF0;
    if (op == kBindSetSymbol) {
      out->push_back(s.CString());
      any = true;
    } else if (op == kBindSetOrdinalUleb || op == kBindSetAddend ||
               op == kBindSetSegmentAndOffset || op == kBindAddAddress || op == kBindDoAddAddress ||
               (op == kBindThreaded && (byte & 0x0F) == 0)) {
      s.Uleb(); // a signed addend is read the same way: only its length matters
    } else if (op == kBindDoUlebTimesSkipping) {
      // Two operands, the count and the skip; reading just one would leave the walk in the middle
      // of the instruction.
      s.Uleb();
      s.Uleb();
    }
  }
  if (!s.ok) {
    *error = "the bind information ends inside an opcode";
    return false;
  }
  // A stream that names no symbol but has a nonzero byte still yields an entry, so the image is
  // refused as one that binds. A stream of zero bytes alone is padding and yields none.
  if (!any && size != 0 &&
      std::any_of(slice + offset, slice + offset + size, [](uint8_t b) { return b != 0; }))
    out->push_back("(a symbol without a name)");
  return true;
}

// Walks the export trie from the node at offset, names built up in prefix.
bool WalkExports(const uint8_t *trie, uint32_t size, uint64_t offset, const std::string &prefix,
                 std::set<uint64_t> *seen, std::vector<MachOExport> *out, std::string *error) {
  // Each node may be visited once, so a loop ends here, and so does a second path to the same
  // node. The limit of 4096 nodes also bounds how deep the recursion can go.
  if (offset >= size || !seen->insert(offset).second || seen->size() > 4096) {
    *error = "the export trie has a node outside it or a loop";
    return false;
  }
  Stream s{trie + offset, trie + size};
  // The size in bytes of this node's export information; 0 means that no name ends here and the
  // node only branches.
  const uint64_t terminal = s.Uleb();
  // The children follow the terminal information: an offset checked before
  // it makes a pointer, which a size past the trie would overflow.
  const uint64_t here = static_cast<uint64_t>(s.at - trie);
  // Equality fails too, because the child count needs a byte after the information. In a trie of
  // 10 bytes read up to 4, a size of 5 puts the count in the last byte, while 6 would put it past
  // the end.
  if (!s.ok || terminal >= size - here) {
    *error = "the export trie ends inside a node";
    return false;
  }
  const uint8_t *children = s.at + terminal;
  if (terminal != 0) {
    MachOExport e;
    e.name = prefix;
    e.flags = s.Uleb();
    // A re-export has no address here, so its ordinal and name are read past and e.address keeps
    // its initial value; the flags stay in the entry for CheckMachOModule to judge.
    if (e.flags & kExportReexport) {
      s.Uleb();
      s.CString();
    } else {
      e.address = s.Uleb();
      if (e.flags & kExportStubAndResolver)
        s.Uleb();
    }
    out->push_back(e);
  }
  if (!s.ok) {
    *error = "the export trie ends inside a node";
    return false;
  }
  // Goes by the stated size, not by where the fields above stopped, so information longer than
  // those fields is stepped over.
  s.at = children;
  const uint8_t count = s.Byte();
  for (unsigned i = 0; i < count && s.ok; ++i) {
    // An edge holds only the next piece of the name: "_VELK" and then "PluginMain" make
    // "_VELKPluginMain". The child's offset counts from the start of the trie, not from this node.
    const std::string edge = s.CString();
    const uint64_t child = s.Uleb();
    if (s.ok && !WalkExports(trie, size, child, prefix + edge, seen, out, error))
      return false;
  }
  if (!s.ok)
    *error = "the export trie ends inside a node";
  return s.ok;
}

bool ParseSignature(const uint8_t *slice, MachOCodeSignature *sig, std::string *error) {
  // Offsets inside the signature count from blob. ReadLinkEdit has checked that the blob lies in
  // the slice, and the load command has filled in dataOffset and dataSize.
  const uint8_t *blob = slice + sig->dataOffset;
  const uint32_t size = sig->dataSize;
  // Twelve bytes hold the magic, the length and the entry count; the index follows, 8 bytes an
  // entry.
  if (size < 12 || Be32(blob) != kSuperBlobMagic) {
    *error = "the code signature is no signature blob";
    return false;
  }
  const uint32_t count = Be32(blob + 8);
  // Dividing the room instead of multiplying the count avoids overflow: a blob of 100 bytes has
  // room for 11 entries.
  if (count > (size - 12) / 8) {
    *error = "the code signature's index lies beyond it";
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t type = Be32(blob + 12 + 8 * i), at = Be32(blob + 16 + 8 * i);
    // Other slots, such as requirements or alternate code directories, are passed over; the first
    // entry of slot 0 decides the result.
    if (type != kSlotCodeDirectory)
      continue;
    if (!Within(at, 44, size) || Be32(blob + at) != kCodeDirectoryMagic) {
      *error = "the code directory lies outside the signature or is no code directory";
      return false;
    }
    const uint8_t *cd = blob + at;
    const uint32_t length = Be32(cd + 4);
    // size - at cannot go below zero, as the check above has placed at inside the blob. The 44
    // bytes cover the fields read without a further test.
    if (length > size - at || length < 44) {
      *error = "the code directory's length runs past the signature";
      return false;
    }
    sig->hasCodeDirectory = true;
    sig->version = Be32(cd + 8);
    sig->flags = Be32(cd + 12);
    const uint32_t hashOffset = Be32(cd + 16), identOffset = Be32(cd + 20);
    sig->specialSlots = Be32(cd + 24);
    const uint32_t codeSlots = Be32(cd + 28);
    sig->codeLimit = Be32(cd + 32);
    sig->hashSize = cd[36];
    sig->hashType = cd[37];
    // The file stores the power of two: 12 gives 4096 and 14 gives 16384. A power that 32 bits
    // cannot hold becomes 0, which CheckCodeSignature and ResignCodeSignature both refuse.
    sig->pageSize = cd[39] >= 32 ? 0 : uint32_t{1} << cd[39];
    // The 64-bit limit at bytes 56 to 63 exists from version 0x20300 on, and only if the directory
    // is long enough to hold it. When it is not zero it replaces the 32-bit one.
    if (sig->version >= 0x20300 && length >= 64) {
      const uint64_t limit64 = uint64_t{Be32(cd + 56)} << 32 | Be32(cd + 60);
      if (limit64 != 0)
        sig->codeLimit = limit64;
    }
    if (identOffset < length) {
      for (uint32_t c = identOffset; c < length && cd[c] != 0; ++c)
        sig->identifier.push_back(static_cast<char>(cd[c]));
    }
    // With a hash size of 0 the range check below would pass for any slot count, and the loop
    // would append that many empty hashes.
    if (codeSlots != 0 && sig->hashSize == 0) {
      *error = "the code directory's page hashes have no size";
      return false;
    }
    if (!Within(hashOffset, uint64_t{codeSlots} * sig->hashSize, length)) {
      *error = "the code directory's page hashes run past it";
      return false;
    }
    // Counted from the start of the slice, because ResignCodeSignature writes new hashes there: a
    // signature at 0xC000 with its directory at 0x14 and hashes at 0x60 gives 0xC074.
    sig->hashesOffset = sig->dataOffset + at + hashOffset;
    for (uint32_t slot = 0; slot < codeSlots; ++slot) {
      const uint8_t *h = cd + hashOffset + uint64_t{slot} * sig->hashSize;
      sig->pageHashes.emplace_back(h, h + sig->hashSize);
    }
    return true;
  }
  *error = "the code signature holds no code directory";
  return false;
}

} // namespace

bool IsMachOMagic(const uint8_t *bytes, size_t size) {
  // The size test comes first, so an empty buffer is never read. A slice is recognised by its
  // little-endian magic, a universal file by its big-endian one.
  return size >= 4 && (Le32(bytes) == kMachOMagic64 || Be32(bytes) == kMachOFatMagic);
}

std::string MachOCpuName(uint32_t cpuType) {
  if (cpuType == kMachOCpuArm64)
    return "arm64";
  if (cpuType == kMachOCpuX86_64)
    return "x86-64";
  return "CPU type " + Hex(cpuType);
}

namespace {

// A slice being read: its bytes, what its load commands said so far, and
// the first thing found wrong.
struct SliceParse {
  // The pointers are borrowed from ParseMachOImage's caller and last for one parse.
  const uint8_t *slice;
  uint64_t size;
  MachOImage *image;
  std::string *error;
  // These streams are only noted while commands are read and are parsed in ReadLinkEdit, since a
  // rebase names its segment by index and needs the full list. Without dyld information the sizes
  // stay 0 and parse as empty streams.
  uint32_t rebaseOffset = 0, rebaseSize = 0;
  std::vector<std::pair<uint32_t, uint32_t>> binds; // offset and size of each bind stream

  // The result is always false, so a caller can set the message and return in one statement.
  bool Fail(const std::string &what) {
    *error = what;
    return false;
  }
};

// LC_SEGMENT_64 and the sections it lists.
bool ReadSegment(SliceParse &p, const uint8_t *c, const MachOLoadCommand &lc) {
  // c points at the start of the command, so the offsets below include its 8-byte head.
  // ReadCommand has already made sure of 72 bytes.
  MachOSegment seg;
  seg.name = FixedName(c + 8, 16);
  seg.address = Le64(c + 24);
  seg.size = Le64(c + 32);
  seg.fileOffset = Le64(c + 40);
  seg.fileSize = Le64(c + 48);
  seg.maxProtection = Le32(c + 56);
  seg.initProtection = Le32(c + 60);
  const uint32_t sections = Le32(c + 64);
  // Sections are 80 bytes each after the 72 fixed ones, so a command of 232 bytes has room for
  // two. The subtraction cannot wrap, thanks to the minimum size.
  if (uint64_t{sections} * 80 > lc.size - 72)
    return p.Fail("segment " + seg.name + " lists more sections than its command holds");
  // LayOutMachOImage copies from this range without checking it again, so it must be refused here.
  if (!Within(seg.fileOffset, seg.fileSize, p.size))
    return p.Fail("segment " + seg.name + " lies beyond the end of the slice");
  for (uint32_t s = 0; s < sections; ++s) {
    const uint8_t *at = c + 72 + 80 * s;
    MachOSection sec;
    sec.name = FixedName(at, 16);
    sec.segment = FixedName(at + 16, 16);
    sec.address = Le64(at + 32);
    sec.size = Le64(at + 40);
    sec.offset = Le32(at + 48);
    sec.flags = Le32(at + 64);
    seg.sections.push_back(sec);
  }
  // The position in this list is the segment number that rebase opcodes use, so segments must stay
  // in command order.
  p.image->segments.push_back(seg);
  return true;
}

// A command that names a library: the slice's own (LC_ID_DYLIB) or one to load.
void ReadDylib(SliceParse &p, const uint8_t *c, const MachOLoadCommand &lc) {
  // The offset counts from the start of the command. One that points past it gives an empty name,
  // and a name without a zero byte stops at the command's end.
  const uint32_t nameAt = Le32(c + 8);
  const std::string name =
      nameAt < lc.size ? FixedName(c + nameAt, lc.size - nameAt) : std::string();
  if (lc.cmd == kLoadIdDylib) {
    p.image->installName = name;
    p.image->currentVersion = Le32(c + 16);
    p.image->compatibilityVersion = Le32(c + 20);
  } else {
    // An empty name is added too: MachONeedsBeyondMapping asks only whether the list is empty, so
    // the image is still refused.
    p.image->dylibs.push_back(name);
  }
}

// The bytes a load command must have to be read.
uint32_t CommandBytesNeeded(uint32_t cmd) {
  // ReadCommand tests this before it reads a field, so a case there that reads further into its
  // command needs a larger number here.
  switch (cmd) {
  case kLoadSegment64:
    return 72;
  case kLoadDyldInfo:
  case kLoadDyldInfoOnly:
    return 48;
  case kLoadIdDylib:
  case kLoadLoadDylib:
  case kLoadWeakDylib:
  case kLoadReexportDylib:
  case kLoadLazyDylib:
  case kLoadUpwardDylib:
  case kLoadBuildVersion:
    return 24;
  case kLoadDyldExportsTrie:
  case kLoadCodeSignature:
    return 16;
  default:
    // Just the command number and size. This is also enough for chained fixups, of which only the
    // presence is noted.
    return 8;
  }
}

// One load command, known to lie inside the load commands.
bool ReadCommand(SliceParse &p, const uint8_t *c, const MachOLoadCommand &lc) {
  MachOImage *image = p.image;
  if (lc.size < CommandBytesNeeded(lc.cmd))
    return p.Fail("load command " + Hex(lc.cmd) + " is too short");
  switch (lc.cmd) {
  case kLoadSegment64:
    return ReadSegment(p, c, lc);
  case kLoadIdDylib:
  case kLoadLoadDylib:
  case kLoadWeakDylib:
  case kLoadReexportDylib:
  case kLoadLazyDylib:
  case kLoadUpwardDylib:
    ReadDylib(p, c, lc);
    break;
  case kLoadDyldInfo:
  case kLoadDyldInfoOnly:
    p.rebaseOffset = Le32(c + 8);
    p.rebaseSize = Le32(c + 12);
    // Three offset and size pairs at bytes 16, 24 and 32: the ordinary, weak and lazy binds. The
    // export trie's pair follows at 40.
    for (int b = 0; b < 3; ++b)
      p.binds.emplace_back(Le32(c + 16 + 8 * b), Le32(c + 20 + 8 * b));
    image->exportTrieOffset = Le32(c + 40);
    image->exportTrieSize = Le32(c + 44);
    break;
  case kLoadDyldExportsTrie:
    // The same two fields as the dyld information sets, so if a slice has both commands, the later
    // one counts.
    image->exportTrieOffset = Le32(c + 8);
    image->exportTrieSize = Le32(c + 12);
    break;
  case kLoadDyldChainedFixups:
    image->hasChainedFixups = true;
    break;
  case kLoadBuildVersion:
    image->hasBuildVersion = true;
    image->platform = Le32(c + 8);
    image->minOS = Le32(c + 12);
    image->sdk = Le32(c + 16);
    break;
  case kLoadCodeSignature:
    image->hasSignature = true;
    // Only noted here; ReadLinkEdit checks the range before the signature is read.
    image->signature.dataOffset = Le32(c + 8);
    image->signature.dataSize = Le32(c + 12);
    break;
  default:
    break;
  }
  return true;
}

// The header's count of load commands, each inside the bytes it gives them.
bool ReadLoadCommands(SliceParse &p, uint32_t count, uint32_t commandBytes) {
  // The header takes 32 bytes and the commands start right after it.
  if (!Within(32, commandBytes, p.size))
    return p.Fail("the load commands run past the end of the slice");
  uint64_t at = 32;
  for (uint32_t i = 0; i < count; ++i) {
    // The command number and size must lie inside the commands before they can be read.
    if (at + 8 > 32 + uint64_t{commandBytes})
      return p.Fail("load command " + std::to_string(i) + " lies past the load commands");
    const uint8_t *c = p.slice + at;
    const MachOLoadCommand lc{Le32(c), Le32(c + 4), static_cast<uint32_t>(at)};
    // The minimum of 8 also guarantees progress: with a size of 0 the loop would read the same
    // command again until count ran out.
    if (lc.size < 8 || lc.size % 8 != 0 || at + lc.size > 32 + uint64_t{commandBytes})
      return p.Fail("load command " + std::to_string(i) + " has a bad size " +
                    std::to_string(lc.size));
    p.image->loadCommands.push_back(lc);
    if (!ReadCommand(p, c, lc))
      return false;
    at += lc.size;
  }
  return true;
}

// What the load commands point at: the rebase and bind streams, the export
// trie and the code signature, each inside the slice.
bool ReadLinkEdit(SliceParse &p) {
  MachOImage *image = p.image;
  auto inSlice = [&](uint32_t off, uint32_t len, const char *what) {
    // When the range is bad, Fail sets the message and supplies the false result, so one
    // expression both tests and reports.
    return Within(off, len, p.size) ||
           p.Fail(std::string(what) + " lies beyond the end of the slice");
  };
  if (!inSlice(p.rebaseOffset, p.rebaseSize, "the rebase information") ||
      !ParseRebases(p.slice, *image, p.rebaseOffset, p.rebaseSize, &image->rebases, p.error))
    return false;
  image->rebaseOffset = p.rebaseOffset;
  image->rebaseSize = p.rebaseSize;
  for (const auto &[off, len] : p.binds)
    if (!inSlice(off, len, "the bind information") ||
        !ParseBinds(p.slice, off, len, &image->boundSymbols, p.error))
      return false;
  if (!inSlice(image->exportTrieOffset, image->exportTrieSize, "the export trie"))
    return false;
  // Without this test a slice that has no trie would fail, as WalkExports refuses offset 0 in a
  // trie of size 0.
  if (image->exportTrieSize != 0) {
    std::set<uint64_t> seen;
    if (!WalkExports(p.slice + image->exportTrieOffset, image->exportTrieSize, 0, "", &seen,
                     &image->exports, p.error))
      return false;
  }
  // A slice without a signature parses well; whether it may lack one is decided in
  // CheckMachOModule.
  return !image->hasSignature ||
         (inSlice(image->signature.dataOffset, image->signature.dataSize, "the code signature") &&
          ParseSignature(p.slice, &image->signature, p.error));
}

} // namespace

bool ParseMachOImage(const std::vector<uint8_t> &bytes, uint64_t offset, uint64_t size,
                     MachOImage *image, std::string *error) {
  if (!Within(offset, size, bytes.size()) || size < 32) {
    *error = "the slice lies beyond the end of the file";
    return false;
  }
  // Every file offset in a slice counts from the slice's own start, so all later reads go through
  // this pointer and not through bytes.
  const uint8_t *slice = bytes.data() + offset;
  if (Le32(slice) != kMachOMagic64) {
    *error = "not a 64-bit Mach-O slice (magic " + Hex(Le32(slice)) + ")";
    return false;
  }
  image->cpuType = Le32(slice + 4);
  image->cpuSubtype = Le32(slice + 8);
  image->fileType = Le32(slice + 12);
  image->flags = Le32(slice + 24);
  SliceParse p{slice, size, image, error, 0, 0, {}};
  // The link-edit data is read only after all commands have succeeded. On failure, image keeps
  // whatever was filled in so far and must not be used.
  return ReadLoadCommands(p, Le32(slice + 16), Le32(slice + 20)) && ReadLinkEdit(p);
}

bool ParseMachOFile(const std::vector<uint8_t> &bytes, MachOFile *file, std::string *error) {
  if (!IsMachOMagic(bytes.data(), bytes.size())) {
    *error = "not a Mach-O file";
    return false;
  }
  // A file with a single architecture becomes one slice that spans the whole file, so callers
  // treat both kinds alike.
  if (Le32(bytes.data()) == kMachOMagic64) {
    MachOSlice slice;
    slice.offset = 0;
    slice.size = bytes.size();
    if (!ParseMachOImage(bytes, 0, bytes.size(), &slice.image, error))
      return false;
    slice.cpuType = slice.image.cpuType;
    slice.cpuSubtype = slice.image.cpuSubtype;
    file->slices.push_back(std::move(slice));
    return true;
  }
  file->universal = true;
  const uint32_t count = bytes.size() >= 8 ? Be32(bytes.data() + 4) : 0;
  // The header takes 8 bytes and each entry 20, so two slices need at least 48. A file too short
  // to hold the count gives 0 and is refused by the same test.
  if (count == 0 || count > 16 || 8 + uint64_t{count} * 20 > bytes.size()) {
    *error = "the universal header lists " + std::to_string(count) + " slices";
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *p = bytes.data() + 8 + 20 * i;
    MachOSlice slice;
    slice.cpuType = Be32(p);
    slice.cpuSubtype = Be32(p + 4);
    slice.offset = Be32(p + 8);
    slice.size = Be32(p + 12);
    slice.align = Be32(p + 16);
    // A message of its own, so that the reason can be put after the name of the slice it concerns.
    std::string why;
    if (!ParseMachOImage(bytes, slice.offset, slice.size, &slice.image, &why)) {
      *error = "the " + MachOCpuName(slice.cpuType) + " slice: " + why;
      return false;
    }
    // FindMachOSlice picks by the universal header's type, while the code is what the slice's own
    // header says, so the two must agree.
    if (slice.image.cpuType != slice.cpuType) {
      *error = "the universal header calls a slice " + MachOCpuName(slice.cpuType) +
               ", but it is " + MachOCpuName(slice.image.cpuType);
      return false;
    }
    file->slices.push_back(std::move(slice));
  }
  return true;
}

uint64_t MachOImageSpan(const MachOImage &image) {
  // The highest segment end, rounded up to a page: an end of 0x5001 gives 0x6000, and no segments
  // give 0. As the image is linked at 0, this is also the number of bytes to map.
  uint64_t end = 0;
  for (const MachOSegment &s : image.segments)
    end = std::max(end, s.address + s.size);
  return (end + kPage - 1) / kPage * kPage;
}

bool LayOutMachOImage(const std::vector<uint8_t> &bytes, const MachOSlice &slice, uint8_t *into,
                      uint64_t base, std::string *error) {
  // into must have room for MachOImageSpan bytes. Only bytes that the file holds are copied, so
  // the caller must hand over zeroed memory for the rest of each segment to read as zero.
  const MachOImage &image = slice.image;
  const uint64_t span = MachOImageSpan(image);
  for (const MachOSegment &s : image.segments) {
    // An address and size whose sum wraps would have made the span too small; this check catches
    // that before the copy.
    if (!Within(s.address, s.size, span)) {
      *error = "segment " + s.name + " lies outside the image";
      return false;
    }
    const uint64_t copy = std::min(s.fileSize, s.size);
    std::memcpy(into + s.address, bytes.data() + slice.offset + s.fileOffset, copy);
  }
  // Runs after all segments are copied, because it changes pointers in place and a later copy
  // would overwrite them.
  for (const MachORebase &r : image.rebases) {
    if (r.type != kRebaseTypePointer) {
      *error = "unsupported rebase type " + std::to_string(r.type) + " at " + Hex(r.address);
      return false;
    }
    if (r.address > span - 8) {
      *error = "a rebase outside the image at " + Hex(r.address);
      return false;
    }
    // Since the image is linked at 0, the stored pointer is an offset and adding the base makes it
    // an address: 0x4010 at base 0x100000000 becomes 0x100004010.
    const uint64_t value = Le64(into + r.address) + base;
    std::memcpy(into + r.address, &value, 8);
  }
  return true;
}

std::string MachONeedsBeyondMapping(const MachOImage &image) {
  // Returns the first need found, or an empty string when there is none. Each message starts with
  // a verb because CheckMachOModule puts the slice's name in front of it.
  if (!image.dylibs.empty())
    return "loads " + image.dylibs.front() + "; the module must load no library";
  if (!image.boundSymbols.empty())
    return "binds " + image.boundSymbols.front() +
           " from another library; the module must import nothing";
  if (image.hasChainedFixups)
    return "has chained fixups, which this loader does not follow (the module is linked with "
           "rebase information)";
  for (const MachOSegment &seg : image.segments)
    for (const MachOSection &sec : seg.sections) {
      // The type is the low byte; the higher bits are attributes and would spoil the comparison.
      const uint32_t type = sec.flags & kSectionTypeMask;
      if (type == kSectionInitPointers || type == kSectionInitOffsets ||
          type == kSectionTermPointers)
        return "has initialisers or finalisers (" + sec.segment + "," + sec.name +
               "); the module must need no start-up code";
      if (type >= kSectionThreadLocalFirst && type <= kSectionThreadLocalLast)
        return "has thread-local storage (" + sec.segment + "," + sec.name + ")";
    }
  return "";
}

std::string CheckCodeSignature(const std::vector<uint8_t> &bytes, const MachOSlice &slice) {
  // An empty result means that the signature matches. The order of the tests matters: the page
  // size is known to be nonzero before it divides, and the hash count is checked before the hashes
  // are indexed.
  const MachOImage &image = slice.image;
  if (!image.hasSignature)
    return "no code signature";
  const MachOCodeSignature &sig = image.signature;
  if (!sig.hasCodeDirectory)
    return "the code signature holds no code directory";
  if ((sig.flags & kCodeDirectoryAdhoc) == 0)
    return "the code directory is not ad hoc (flags " + Hex(sig.flags) + ")";
  if (sig.hashType != kHashSha256 || sig.hashSize != 32)
    return "the code directory's hashes are not SHA-256";
  if (sig.pageSize == 0)
    return "the code directory gives no page size";
  // The signature cannot cover itself, so the pages must end exactly where it begins. As
  // dataOffset was found to lie in the slice, this also keeps the page reads below inside it.
  if (sig.codeLimit != sig.dataOffset)
    return "the pages end at " + Hex(sig.codeLimit) + ", not where the signature starts (" +
           Hex(sig.dataOffset) + ")";
  // Rounded up so that a partial page counts: 0xC123 bytes in pages of 0x1000 make 13.
  const uint64_t pages = (sig.codeLimit + sig.pageSize - 1) / sig.pageSize;
  if (sig.pageHashes.size() != pages)
    return std::to_string(sig.pageHashes.size()) + " page hashes for " + std::to_string(pages) +
           " pages";
  for (uint64_t p = 0; p < pages; ++p) {
    const uint64_t start = p * sig.pageSize;
    // The last page may be short and is hashed at its real length, without padding: 0x123 bytes in
    // that example.
    const uint64_t len = std::min<uint64_t>(sig.pageSize, sig.codeLimit - start);
    if (Sha256(bytes.data() + slice.offset + start, len) != sig.pageHashes[p])
      return "the hash of page " + std::to_string(p) + " (bytes " + Hex(start) + ".." +
             Hex(start + len) + ") does not match the file";
  }
  return "";
}

bool ResignCodeSignature(std::vector<uint8_t> *bytes, const MachOSlice &slice, std::string *error) {
  // Hashes the pages as they are now in bytes and writes the results over the old hashes, so the
  // file keeps its size. The parsed slice is not updated: its pageHashes are still the old ones,
  // so the file must be parsed again before CheckCodeSignature can succeed on changed pages.
  const MachOCodeSignature &sig = slice.image.signature;
  if (!slice.image.hasSignature || sig.pageSize == 0 || sig.hashSize != 32) {
    *error = "no SHA-256 code directory to sign anew";
    return false;
  }
  for (uint64_t p = 0; p < sig.pageHashes.size(); ++p) {
    const uint64_t start = p * sig.pageSize;
    const uint64_t len = std::min<uint64_t>(sig.pageSize, sig.codeLimit - start);
    const std::vector<uint8_t> hash = Sha256(bytes->data() + slice.offset + start, len);
    // The fixed 32 is the hashSize tested above, so each hash fills exactly one slot.
    std::memcpy(bytes->data() + slice.offset + sig.hashesOffset + p * 32, hash.data(), 32);
  }
  return true;
}

const MachOSlice *FindMachOSlice(const MachOFile &file, uint32_t cpuType) {
  // The first match is returned as a pointer into file, valid only while file lives and its slice
  // list is unchanged.
  for (const MachOSlice &s : file.slices)
    if (s.cpuType == cpuType)
      return &s;
  return nullptr;
}

std::string CheckMachOModule(const std::vector<uint8_t> &bytes, const MachOSlice &slice,
                             uint64_t *main) {
  // Returns an empty string and sets main when the module can be loaded; otherwise returns the
  // reason and leaves main as it was.
  const MachOImage &image = slice.image;
  if (image.fileType != kMachOFileDylib)
    return "the " + MachOCpuName(slice.cpuType) + " slice is no dylib (file type " +
           std::to_string(image.fileType) + ")";
  // A library is linked at 0 and moved by its rebases; the layout here
  // assumes so.
  if (image.segments.empty() || image.segments.front().address != 0)
    return "the " + MachOCpuName(slice.cpuType) + " slice is not linked at address 0";
  if (const std::string need = MachONeedsBeyondMapping(image); !need.empty())
    return "the " + MachOCpuName(slice.cpuType) + " slice " + need;
  // An arm64 slice must have a valid signature; for another machine a missing one is accepted, but
  // one that is present must match.
  if (slice.cpuType == kMachOCpuArm64 || image.hasSignature) {
    if (const std::string bad = CheckCodeSignature(bytes, slice); !bad.empty())
      return "the " + MachOCpuName(slice.cpuType) + " slice's code signature is invalid: " + bad +
             " (macOS would refuse to map it)";
  }
  for (const MachOExport &e : image.exports)
    if (e.name == "_VELKPluginMain" && e.flags == 0) {
      *main = e.address;
      return "";
    }
  return "the " + MachOCpuName(slice.cpuType) + " slice exports no VELKPluginMain";
}

// SHA-256 as the standard defines it (FIPS 180-4).
std::vector<uint8_t> Sha256(const uint8_t *bytes, size_t size) {
  static const uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // n must lie between 1 and 31, since 0 would shift by 32, which is undefined; the calls below
  // use 2 to 25.
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  // A copy, so that the padding can be appended; the memory needed grows with the input.
  std::vector<uint8_t> msg(bytes, bytes + size);
  // One marker byte, then zeros until 8 bytes are left in a block for the length. A message of 3
  // bytes ends as one block of 64; one of 56 has no room for the length and takes two.
  msg.push_back(0x80);
  while (msg.size() % 64 != 56)
    msg.push_back(0);
  // The length in bits of the message itself, taken from size because msg already holds padding.
  const uint64_t bits = uint64_t{size} * 8;
  for (int i = 7; i >= 0; --i)
    msg.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  for (size_t block = 0; block < msg.size(); block += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = Be32(msg.data() + block + 4 * i);
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      // The sums here and in the rounds are meant to wrap at 2^32, which unsigned arithmetic does.
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
      const uint32_t ch = (e & f) ^ (~e & g);
      const uint32_t t1 = hh + s1 + ch + k[i] + w[i];
      const uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
      const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
      const uint32_t t2 = s0 + maj;
      // The shift runs from the last variable to the first, so each value is read before it is
      // overwritten; e and a then take in the new sums.
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The rounds worked on copies, so h still holds the state before this block, to which their
    // result is added.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
  }
  std::vector<uint8_t> out(32);
  // The words go out highest byte first, which is the order in which the code directory stores its
  // hashes.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j)
      out[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
  return out;
}

} // namespace refhost
