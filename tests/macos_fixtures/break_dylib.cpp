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

#include "tools/reference_host/macho_image.h"
#include "tools/reference_host/pe_image.h"

namespace {

int Fail(const std::string &what) {
  std::fprintf(stderr, "break_dylib: %s\n", what.c_str());
  return 1;
}

// Rebase opcodes, as macho_image.cpp reads them.
constexpr uint8_t kSetSegmentAndOffset = 0x20;
constexpr uint8_t kDoImmediateTimes = 0x50;

bool DropFirstRebase(std::vector<uint8_t> *bytes, const refhost::MachOImage &image,
                     std::string *error) {
  uint8_t *at = bytes->data() + image.rebaseOffset;
  uint8_t *end = at + image.rebaseSize;
  for (; at + 2 < end; ++at) {
    // SET_SEGMENT_AND_OFFSET_ULEB with a one-byte offset, then a run of
    // pointers whose count is in the opcode.
    if ((at[0] & 0xF0) != kSetSegmentAndOffset || (at[1] & 0x80) != 0)
      continue;
    if ((at[2] & 0xF0) != kDoImmediateTimes || (at[2] & 0x0F) == 0 || at[1] + 8 > 0x7F)
      break;
    at[1] = static_cast<uint8_t>(at[1] + 8);
    at[2] = static_cast<uint8_t>(at[2] - 1);
    return true;
  }
  *error = "the rebase information does not start with a run this tool can shorten";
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
