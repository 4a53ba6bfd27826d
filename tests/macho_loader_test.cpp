// macho_loader_test.cpp: what the Mach-O loader adds to the emulator and the
// native loader, on copies of the built dylibs with one thing changed (and
// signed again, so that only that change differs).
//
// Covered: the emulated arm64 slice is held to the callee-saved registers of
// macOS on arm64 (x18 included, which the platform reserves), and a change
// to a register that a call may use freely is no fault; and a universal file
// runs by the slice for this machine, whatever is wrong in the other one.
//
// The universal file comes from VELK_DYLIB.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/images/emulated_module.h"
#include "tools/images/macho_image.h"
#include "tools/images/module_loader.h"
#include "tools/images/pe_image.h"
#include "tools/reference_host/reference_host.h"

namespace {

class MachOLoaderTest : public ::testing::Test {
protected:
  void TearDown() override {
    std::error_code ignored;
    if (!copy_.empty())
      std::filesystem::remove(copy_, ignored);
  }

  // Reads and parses the universal file.
  void Read(std::vector<uint8_t> *bytes, refhost::MachOFile *file) {
    const char *path = std::getenv("VELK_DYLIB");
    ASSERT_TRUE(path != nullptr) << "set VELK_DYLIB";
    std::string error;
    ASSERT_TRUE(refhost::ReadFileBytes(path, bytes, &error)) << error;
    ASSERT_TRUE(refhost::ParseMachOFile(*bytes, file, &error)) << error;
  }

  // The offset in the file of an address of the slice's image.
  static size_t FileOffset(const refhost::MachOSlice &slice, uint64_t address) {
    for (const refhost::MachOSegment &seg : slice.image.segments)
      if (address >= seg.address && address - seg.address < seg.fileSize)
        return slice.offset + seg.fileOffset + (address - seg.address);
    ADD_FAILURE() << "address " << address << " is in no segment's file bytes";
    return 0;
  }

  // Signs the slice anew, if it is signed, and writes bytes to a file of
  // the test's own.
  std::string Write(std::vector<uint8_t> bytes, const refhost::MachOSlice &slice) {
    std::string error;
    if (slice.image.hasSignature) {
      EXPECT_TRUE(refhost::ResignCodeSignature(&bytes, slice, &error)) << error;
    }
    copy_ = std::filesystem::temp_directory_path() /
            ("velk-macho-" + std::to_string(::getpid()) + ".dylib");
    std::ofstream out(copy_, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << copy_;
    return copy_;
  }

  std::string copy_;
};

// VELKPluginMain replaced by one instruction that changes one register, and
// a return.
TEST_F(MachOLoaderTest, EmulatedArm64CallsMustKeepTheRegistersMacOSKeeps) {
  std::vector<uint8_t> bytes;
  refhost::MachOFile file;
  ASSERT_NO_FATAL_FAILURE(Read(&bytes, &file));
  const refhost::MachOSlice *slice = refhost::FindMachOSlice(file, refhost::kMachOCpuArm64);
  ASSERT_TRUE(slice != nullptr);
  ASSERT_EQ(slice->image.exports.size(), 1u);
  const size_t entry = FileOffset(*slice, slice->image.exports[0].address);
  struct Row {
    const char *what;
    uint8_t code[4];
    const char *fault; // null: no fault
  };
  const Row rows[] = {
      {"mov x18, #0", {0x12, 0x00, 0x80, 0xD2}, "preserve x18"},
      {"mov x19, #0", {0x13, 0x00, 0x80, 0xD2}, "preserve x19"},
      {"mov x29, #0", {0x1D, 0x00, 0x80, 0xD2}, "preserve x29"},
      {"fmov d8, xzr", {0xE8, 0x03, 0x67, 0x9E}, "preserve d8"},
      {"mov x9, #0", {0x09, 0x00, 0x80, 0xD2}, nullptr},
  };
  const uint8_t ret[4] = {0xC0, 0x03, 0x5F, 0xD6};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> changed = bytes;
    std::memcpy(changed.data() + entry, row.code, 4);
    std::memcpy(changed.data() + entry + 4, ret, 4);
    const std::string path = Write(changed, *slice);
    std::string error;
    refhost::EmulatorOptions options;
    options.printFaults = false;
    std::vector<uint8_t> written;
    refhost::MachOFile parsed;
    ASSERT_TRUE(refhost::ReadFileBytes(path, &written, &error)) << error;
    ASSERT_TRUE(refhost::ParseMachOFile(written, &parsed, &error)) << error;
    std::unique_ptr<refhost::ModuleImage> image = refhost::LoadEmulatedMachOModule(
        path, written, *refhost::FindMachOSlice(parsed, refhost::kMachOCpuArm64), &error, options);
    ASSERT_TRUE(image != nullptr) << error;
    refhost::ReferenceHost host(*image);
    host.Load();
    const std::vector<std::string> faults = image->TakeFaults();
    if (row.fault == nullptr) {
      EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
    } else {
      ASSERT_EQ(faults.size(), 1u) << testing::PrintToString(faults);
      EXPECT_NE(faults[0].find(row.fault), std::string::npos) << faults[0];
    }
  }
}

// The export of one slice renamed: a universal file loads when only the
// other slice is broken, and fails, naming the slice, when this machine's is.
TEST_F(MachOLoaderTest, UniversalFileRunsBySliceOfThisMachine) {
  std::vector<uint8_t> bytes;
  refhost::MachOFile file;
  ASSERT_NO_FATAL_FAILURE(Read(&bytes, &file));
  ASSERT_EQ(file.slices.size(), 2u);
  const uint32_t native = refhost::NativeMachOCpu();
  ASSERT_NE(refhost::FindMachOSlice(file, native), nullptr);
  for (const refhost::MachOSlice &slice : file.slices) {
    SCOPED_TRACE("broken slice: " + refhost::MachOCpuName(slice.cpuType));
    std::vector<uint8_t> changed = bytes;
    const uint8_t *trie = bytes.data() + slice.offset + slice.image.exportTrieOffset;
    const uint8_t *end = trie + slice.image.exportTrieSize;
    const char name[] = "_VELKPluginMain";
    const uint8_t *found = std::search(trie, end, name, name + sizeof name - 1);
    ASSERT_NE(found, end);
    changed[static_cast<size_t>(found - bytes.data()) + sizeof name - 2] = 'X';
    const std::string path = Write(changed, slice);
    std::string error;
    refhost::LoadOptions options;
    options.emulator.printFaults = false;
    std::unique_ptr<refhost::ModuleImage> image = refhost::LoadModule(path, &error, options);
    if (slice.cpuType == native) {
      EXPECT_TRUE(image == nullptr);
      EXPECT_NE(
          error.find("the " + refhost::MachOCpuName(native) + " slice exports no VELKPluginMain"),
          std::string::npos)
          << error;
    } else {
      ASSERT_TRUE(image != nullptr) << error;
      refhost::ReferenceHost host(*image);
      host.Load();
      EXPECT_EQ(host.Methods().size(), 6u);
      EXPECT_TRUE(image->TakeFaults().empty());
    }
  }
}

} // namespace
