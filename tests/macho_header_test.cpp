// macho_header_test.cpp: a built macOS dylib, thin or universal, is what a
// loader with no C runtime behind the module needs, in each slice: a dylib
// for the right CPU, only the load commands of a library that loads and
// binds nothing, one export under its plain C name, the install name and
// version, the minimum macOS version as its build version, no segment both
// writable and executable, and on arm64 an ad-hoc code signature whose page
// hashes match the file.
//
// The file comes from VELK_DYLIB; VELK_DYLIB_SLICES lists the slices it must
// hold, in any order, as "ARCH:VERSION" separated by ";" (arm64 or x86_64, and
// the minimum macOS version).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tools/images/macho_image.h"
#include "tools/images/pe_image.h"

namespace {

struct Expected {
  uint32_t cpuType;
  uint32_t minOS; // 0xMMMMmmpp
};

// "11.0" as 0x000B0000, "10.15" as 0x000A0F00.
uint32_t PackedVersion(const std::string &text) {
  unsigned major = 0, minor = 0, patch = 0;
  std::sscanf(text.c_str(), "%u.%u.%u", &major, &minor, &patch);
  return major << 16 | minor << 8 | patch;
}

class MachOHeaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char *path = std::getenv("VELK_DYLIB");
    const char *slices = std::getenv("VELK_DYLIB_SLICES");
    ASSERT_TRUE(path != nullptr && slices != nullptr) << "set VELK_DYLIB and VELK_DYLIB_SLICES";
    std::stringstream list(slices);
    for (std::string item; std::getline(list, item, ';');) {
      const size_t colon = item.find(':');
      ASSERT_NE(colon, std::string::npos) << item;
      const std::string arch = item.substr(0, colon);
      ASSERT_TRUE(arch == "arm64" || arch == "x86_64") << arch;
      expected_.push_back({arch == "arm64" ? refhost::kMachOCpuArm64 : refhost::kMachOCpuX86_64,
                           PackedVersion(item.substr(colon + 1))});
    }
    std::string error;
    ASSERT_TRUE(refhost::ReadFileBytes(path, &bytes_, &error)) << error;
    ASSERT_TRUE(refhost::ParseMachOFile(bytes_, &file_, &error)) << error;
  }

  std::vector<Expected> expected_;
  std::vector<uint8_t> bytes_;
  refhost::MachOFile file_;
};

// The slices and their CPUs, each once, in any order; a universal file's
// slices on whole pages of the largest size either system uses (16 KiB on
// arm64).
TEST_F(MachOHeaderTest, HoldsTheSlicesForTheMachines) {
  ASSERT_EQ(file_.slices.size(), expected_.size());
  EXPECT_EQ(file_.universal, expected_.size() > 1);
  for (const Expected &e : expected_)
    EXPECT_EQ(std::count_if(file_.slices.begin(), file_.slices.end(),
                            [&](const refhost::MachOSlice &s) { return s.cpuType == e.cpuType; }),
              1)
        << refhost::MachOCpuName(e.cpuType);
  for (const refhost::MachOSlice &s : file_.slices) {
    EXPECT_EQ(s.image.cpuType, s.cpuType);
    // The subtype "all" of each CPU: 0 on arm64, 3 on x86-64 (capability
    // bits in the high byte cleared).
    EXPECT_EQ(s.image.cpuSubtype & 0x00FFFFFFu, s.cpuType == refhost::kMachOCpuArm64 ? 0u : 3u);
    if (file_.universal) {
      const uint32_t align = s.cpuType == refhost::kMachOCpuArm64 ? 14 : 12;
      EXPECT_GE(s.align, align) << refhost::MachOCpuName(s.cpuType);
      EXPECT_EQ(s.offset % (uint64_t{1} << s.align), 0u) << refhost::MachOCpuName(s.cpuType);
    }
  }
}

TEST_F(MachOHeaderTest, IsADylibWithOnlyTheLoadCommandsOfOne) {
  const uint32_t allowed[] = {refhost::kLoadSegment64,    refhost::kLoadDyldInfoOnly,
                              refhost::kLoadSymtab,       refhost::kLoadDysymtab,
                              refhost::kLoadIdDylib,      refhost::kLoadUUID,
                              refhost::kLoadBuildVersion, refhost::kLoadFunctionStarts,
                              refhost::kLoadDataInCode,   refhost::kLoadCodeSignature};
  for (const refhost::MachOSlice &s : file_.slices) {
    SCOPED_TRACE(refhost::MachOCpuName(s.cpuType));
    EXPECT_EQ(s.image.fileType, refhost::kMachOFileDylib);
    EXPECT_TRUE(s.image.flags & refhost::kMachOFlagNoUndefs) << "no undefined symbols";
    for (const refhost::MachOLoadCommand &lc : s.image.loadCommands)
      EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), lc.cmd), std::end(allowed))
          << "unexpected load command 0x" << std::hex << lc.cmd;
  }
}

TEST_F(MachOHeaderTest, NoDependentLibraries) {
  for (const refhost::MachOSlice &s : file_.slices) {
    SCOPED_TRACE(refhost::MachOCpuName(s.cpuType));
    EXPECT_TRUE(s.image.dylibs.empty()) << "loads " << s.image.dylibs.front();
    EXPECT_TRUE(s.image.boundSymbols.empty()) << "binds " << s.image.boundSymbols.front();
    EXPECT_FALSE(s.image.hasChainedFixups);
    EXPECT_EQ(refhost::MachONeedsBeyondMapping(s.image), "");
  }
}

TEST_F(MachOHeaderTest, ExportsOnlyVELKPluginMainIntoCode) {
  for (const refhost::MachOSlice &s : file_.slices) {
    SCOPED_TRACE(refhost::MachOCpuName(s.cpuType));
    ASSERT_EQ(s.image.exports.size(), 1u);
    const refhost::MachOExport &e = s.image.exports[0];
    EXPECT_EQ(e.name, "_VELKPluginMain");
    EXPECT_EQ(e.flags, 0u) << "a plain function";
    bool inCode = false;
    for (const refhost::MachOSegment &seg : s.image.segments)
      for (const refhost::MachOSection &sec : seg.sections)
        if (sec.segment == "__TEXT" && sec.name == "__text" && e.address >= sec.address &&
            e.address < sec.address + sec.size)
          inCode = true;
    EXPECT_TRUE(inCode) << "the export points into __TEXT,__text";
  }
}

TEST_F(MachOHeaderTest, InstallNameVersionsAndBuildVersion) {
  const uint32_t version = PackedVersion(VELK_VERSION);
  for (const Expected &e : expected_) {
    const refhost::MachOSlice *slice = refhost::FindMachOSlice(file_, e.cpuType);
    SCOPED_TRACE(refhost::MachOCpuName(e.cpuType));
    ASSERT_NE(slice, nullptr);
    const refhost::MachOImage &image = slice->image;
    EXPECT_EQ(image.installName, "@rpath/velkcodecs.dylib");
    EXPECT_EQ(image.currentVersion, version) << "the release version";
    EXPECT_EQ(image.compatibilityVersion, version & 0xFFFF0000u) << "the major version";
    ASSERT_TRUE(image.hasBuildVersion);
    EXPECT_EQ(image.platform, refhost::kMachOPlatformMacOS);
    EXPECT_EQ(image.minOS, e.minOS);
  }
}

TEST_F(MachOHeaderTest, NoSegmentWritableAndExecutable) {
  for (const refhost::MachOSlice &s : file_.slices) {
    SCOPED_TRACE(refhost::MachOCpuName(s.cpuType));
    ASSERT_FALSE(s.image.segments.empty());
    EXPECT_EQ(s.image.segments[0].name, "__TEXT");
    EXPECT_EQ(s.image.segments[0].address, 0u) << "a library is linked at 0 and rebased";
    for (const refhost::MachOSegment &seg : s.image.segments) {
      EXPECT_NE(seg.initProtection & 6, 6u) << seg.name;
      EXPECT_NE(seg.maxProtection & 6, 6u) << seg.name;
    }
  }
}

// Apple silicon maps no library whose pages do not match its signature; the
// x86-64 slice needs none, and any that it has must hold as well.
TEST_F(MachOHeaderTest, SignatureMatchesFile) {
  for (const refhost::MachOSlice &s : file_.slices) {
    SCOPED_TRACE(refhost::MachOCpuName(s.cpuType));
    if (s.cpuType != refhost::kMachOCpuArm64 && !s.image.hasSignature)
      continue;
    ASSERT_TRUE(s.image.hasSignature);
    EXPECT_EQ(refhost::CheckCodeSignature(bytes_, s), "");
    const refhost::MachOCodeSignature &sig = s.image.signature;
    EXPECT_EQ(sig.flags & (refhost::kCodeDirectoryAdhoc | refhost::kCodeDirectoryLinkerSigned),
              refhost::kCodeDirectoryAdhoc | refhost::kCodeDirectoryLinkerSigned);
    EXPECT_EQ(sig.identifier, "velkcodecs.dylib");
    EXPECT_EQ(sig.dataOffset % 16, 0u);
  }
}

} // namespace
