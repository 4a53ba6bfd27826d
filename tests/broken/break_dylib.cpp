// break_dylib: writes a broken copy of a thin macOS dylib of the module, for
// the tests that prove the checks catch it.
//
//   break_dylib IN OUT signature|rebase|export-name
//
// signature: one byte of the padding after the load commands changed, so
//   that the page holding it no longer matches its hash; nothing that runs
//   changes.
// rebase: the first pointer of the rebase information dropped (its run
//   starts one pointer later and is one shorter), then signed anew, so that
//   only the unmoved pointer is wrong.
// export-name: the export renamed _VELKPluginMaiX in the export trie, then
//   signed anew.
// Each copy is parsed again to show the change took.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/images/macho_image.h"
#include "tools/images/pe_image.h"

namespace {

int Fail(const std::string &what) {
  std::fprintf(stderr, "break_dylib: %s\n", what.c_str());
  return 1;
}

// Rebase opcodes, as macho_image.cpp reads them (the high nibble; the low
// one is an immediate operand).
constexpr uint8_t kDone = 0x00;
constexpr uint8_t kSetSegmentAndOffset = 0x20;
constexpr uint8_t kAddAddressULEB = 0x30;
constexpr uint8_t kAddAddressScaled = 0x40;
constexpr uint8_t kDoImmediateTimes = 0x50;
constexpr uint8_t kDoULEBTimes = 0x60;
constexpr uint8_t kDoAddAddressULEB = 0x70;
constexpr uint8_t kDoULEBTimesSkipping = 0x80;

// Reads a ULEB128 number at *at, advancing it.
uint64_t ReadULEB(const uint8_t **at, const uint8_t *end) {
  uint64_t value = 0;
  for (uint32_t shift = 0; *at < end && shift < 64; shift += 7) {
    const uint8_t byte = *(*at)++;
    value |= uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0)
      break;
  }
  return value;
}

// Whether the pointer stored at address (in the image) holds the address of
// code: a method function or a pass, which the module calls, so that leaving
// it unrebased must show when the module runs.
bool PointsIntoCode(const std::vector<uint8_t> &bytes, const refhost::MachOImage &image,
                    uint64_t address) {
  for (const refhost::MachOSegment &segment : image.segments) {
    if (address < segment.address || address + 8 > segment.address + segment.fileSize)
      continue;
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + segment.fileOffset + (address - segment.address), 8);
    for (const refhost::MachOSegment &code : image.segments)
      for (const refhost::MachOSection &section : code.sections)
        if (section.name == "__text" && value >= section.address &&
            value < section.address + section.size)
          return true;
  }
  return false;
}

// Leaves one pointer to code unrebased, in place and at the same length.
// Either a single-pointer opcode becomes a step over its pointer (a run of
// one pointer a step of one pointer; a rebase that then adds a one-byte
// amount an add of the pointer and that amount), or the run just before an
// opcode that sets the address anew (or the end) rebases one pointer fewer:
// its last.
bool DropFirstRebase(std::vector<uint8_t> *bytes, const refhost::MachOImage &image,
                     std::string *error) {
  uint8_t *const begin = bytes->data() + image.rebaseOffset;
  const uint8_t *const end = begin + image.rebaseSize;
  const uint8_t *at = begin;
  uint64_t address = 0;
  // The last run: its opcode, and the address of its last pointer.
  uint8_t *run = nullptr;
  uint64_t runLast = 0;
  // Shortens the last run by its last pointer, when that one points to code.
  const auto dropLastOfRun = [&] {
    if (run == nullptr || !PointsIntoCode(*bytes, image, runLast))
      return false;
    const uint8_t opcode = *run & 0xF0;
    if (opcode == kDoImmediateTimes && (*run & 0x0F) != 0) {
      *run = static_cast<uint8_t>(*run - 1);
      return true;
    }
    if ((opcode == kDoULEBTimes || opcode == kDoULEBTimesSkipping) && run[1] >= 1 &&
        (run[1] & 0x80) == 0) {
      run[1] = static_cast<uint8_t>(run[1] - 1);
      return true;
    }
    return false;
  };
  while (at < end) {
    uint8_t *const op = begin + (at - begin);
    const uint8_t opcode = *at & 0xF0;
    const uint8_t immediate = *at & 0x0F;
    if (opcode == kDone || opcode == kSetSegmentAndOffset) {
      if (dropLastOfRun())
        return true;
      run = nullptr;
      if (opcode == kDone)
        break;
    }
    ++at;
    switch (opcode) {
    case kSetSegmentAndOffset:
      if (immediate >= image.segments.size()) {
        *error = "a rebase names a segment that the dylib lacks";
        return false;
      }
      address = image.segments[immediate].address + ReadULEB(&at, end);
      break;
    case kAddAddressULEB:
      address += ReadULEB(&at, end);
      run = nullptr;
      break;
    case kAddAddressScaled:
      address += 8u * immediate;
      run = nullptr;
      break;
    case kDoImmediateTimes:
      if (immediate == 1 && PointsIntoCode(*bytes, image, address)) {
        *op = kAddAddressScaled | 1;
        return true;
      }
      run = op;
      runLast = address + 8u * immediate - 8;
      address += 8u * immediate;
      break;
    case kDoULEBTimes: {
      const uint64_t count = ReadULEB(&at, end);
      run = op;
      runLast = address + 8 * count - 8;
      address += 8 * count;
      break;
    }
    case kDoAddAddressULEB: {
      const bool oneByte = at < end && (*at & 0x80) == 0 && *at + 8 < 0x80;
      if (oneByte && PointsIntoCode(*bytes, image, address)) {
        op[0] = kAddAddressULEB;
        op[1] = static_cast<uint8_t>(op[1] + 8);
        return true;
      }
      address += 8 + ReadULEB(&at, end);
      run = nullptr;
      break;
    }
    case kDoULEBTimesSkipping: {
      const uint64_t count = ReadULEB(&at, end);
      const uint64_t skip = ReadULEB(&at, end);
      run = op;
      runLast = address + (count - 1) * (8 + skip);
      address += count * (8 + skip);
      break;
    }
    default: // the type: always a pointer here
      break;
    }
  }
  *error = "no rebase of a pointer to code that this tool can drop in place";
  return false;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4)
    return Fail("usage: break_dylib IN OUT signature|rebase|export-name");
  const std::string kind = argv[3];
  std::vector<uint8_t> bytes;
  std::string error;
  if (!refhost::ReadFileBytes(argv[1], &bytes, &error))
    return Fail(error);
  refhost::MachOFile file;
  if (!refhost::ParseMachOFile(bytes, &file, &error))
    return Fail(error);
  if (file.universal || file.slices.size() != 1)
    return Fail("give one thin slice, not a universal file");
  const refhost::MachOSlice &slice = file.slices[0];
  const refhost::MachOImage &image = slice.image;
  const size_t before = image.rebases.size();

  if (kind == "signature") {
    const refhost::MachOLoadCommand &last = image.loadCommands.back();
    const size_t padding = last.offset + last.size;
    uint64_t firstSection = bytes.size();
    for (const refhost::MachOSegment &seg : image.segments)
      for (const refhost::MachOSection &sec : seg.sections)
        if (sec.offset != 0 && sec.offset < firstSection)
          firstSection = sec.offset;
    if (padding >= firstSection)
      return Fail("no padding between the load commands and the first section");
    bytes[padding] ^= 0x5A;
  } else if (kind == "rebase") {
    if (!DropFirstRebase(&bytes, image, &error))
      return Fail(error);
  } else if (kind == "export-name") {
    const char name[] = "_VELKPluginMain";
    uint8_t *trie = bytes.data() + image.exportTrieOffset;
    uint8_t *found = nullptr;
    for (uint32_t i = 0; i + sizeof name - 1 <= image.exportTrieSize; ++i)
      if (std::memcmp(trie + i, name, sizeof name - 1) == 0)
        found = trie + i;
    if (found == nullptr)
      return Fail("the export trie does not hold _VELKPluginMain whole");
    found[sizeof name - 2] = 'X';
  } else {
    return Fail("unknown kind " + kind);
  }
  if (kind != "signature" && image.hasSignature &&
      !refhost::ResignCodeSignature(&bytes, slice, &error))
    return Fail(error);

  refhost::MachOFile broken;
  if (!refhost::ParseMachOFile(bytes, &broken, &error))
    return Fail("the broken copy no longer parses: " + error);
  const refhost::MachOSlice &out = broken.slices[0];
  const std::string signature = refhost::CheckCodeSignature(bytes, out);
  if (kind == "signature" ? signature.empty() : image.hasSignature && !signature.empty())
    return Fail("the copy's signature is not as meant: " +
                (signature.empty() ? std::string("valid") : signature));
  if (kind == "rebase" && out.image.rebases.size() != before - 1)
    return Fail("the copy has " + std::to_string(out.image.rebases.size()) + " rebases, not " +
                std::to_string(before - 1));
  if (kind == "export-name" && out.image.exports.at(0).name != "_VELKPluginMaiX")
    return Fail("the copy exports " + out.image.exports.at(0).name);

  std::ofstream written(argv[2], std::ios::binary);
  written.write(reinterpret_cast<const char *>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
  if (!written)
    return Fail(std::string("cannot write ") + argv[2]);
  return 0;
}
