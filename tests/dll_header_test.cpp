// dll_header_test.cpp: the built Windows DLL is what a loader with no C
// runtime behind the module needs: a DLL for the right machine, one export
// under its plain name at ordinal 1, no imports, no TLS, no entry point and no dynamic
// initialisers.
//
// The DLL and its machine come from VELK_DLL and VELK_DLL_MACHINE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/images/pe_image.h"

namespace {

class DllHeaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char *path = std::getenv("VELK_DLL");
    const char *machine = std::getenv("VELK_DLL_MACHINE");
    ASSERT_TRUE(path != nullptr && machine != nullptr) << "set VELK_DLL and VELK_DLL_MACHINE";
    machine_ = static_cast<uint16_t>(std::strtoul(machine, nullptr, 0));
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(refhost::ReadFileBytes(path, &bytes, &error))
        << error << " (build the Windows preset first)";
    ASSERT_TRUE(refhost::ParsePEImage(bytes, &image_, &error)) << error;
  }

  uint16_t machine_ = 0;
  refhost::PEImage image_;
};

TEST_F(DllHeaderTest, IsADllForTheMachine) {
  EXPECT_TRUE(image_.characteristics & refhost::kCharacteristicDLL);
  EXPECT_EQ(image_.machine, machine_);
  EXPECT_EQ(image_.entryPoint, 0u) << "no DllMain: the module needs no start-up code";
}

TEST_F(DllHeaderTest, ExportsOnlyVELKPluginMainIntoCode) {
  ASSERT_EQ(image_.exports.size(), 1u);
  EXPECT_EQ(image_.exports[0].name, "VELKPluginMain");
  bool inCode = false;
  for (const refhost::PESection &s : image_.sections)
    if ((s.characteristics & 0x20000000u) != 0 && image_.exports[0].rva >= s.virtualAddress &&
        image_.exports[0].rva < s.virtualAddress + s.virtualSize)
      inCode = true;
  EXPECT_TRUE(inCode) << "the export points into executable code";
}

// The export table as Windows' own linker writes it: ordinals start at 1,
// and the one slot of the address table is VELKPluginMain's.
TEST_F(DllHeaderTest, ExportTableStartsAtOrdinalOne) {
  EXPECT_EQ(image_.exportOrdinalBase, 1u);
  EXPECT_EQ(image_.exportSlots, 1u) << "no empty slot beside the export";
  ASSERT_EQ(image_.exports.size(), 1u);
  EXPECT_EQ(image_.exports[0].ordinal, 1u);
}

TEST_F(DllHeaderTest, ImportsNothingAndNeedsNoRuntime) {
  EXPECT_TRUE(image_.importedDLLs.empty()) << testing::PrintToString(image_.importedDLLs);
  EXPECT_FALSE(image_.hasDelayImports);
  EXPECT_FALSE(image_.hasTLS);
  for (const refhost::PESection &s : image_.sections) {
    // Dynamic initialisers would sit in .CRT$XC* and be merged into .CRT.
    EXPECT_EQ(s.name.rfind(".CRT", 0), std::string::npos) << s.name;
    EXPECT_NE(s.name, ".tls");
  }
}

} // namespace

namespace {

// The string value of key in a version resource's string table (UTF-16, as
// Windows shows it in the file's properties); empty when it has none.
std::string VersionString(const std::vector<uint8_t> &resource, const std::string &key) {
  std::vector<uint8_t> pattern;
  for (char c : key + std::string(1, '\0')) {
    pattern.push_back(static_cast<uint8_t>(c));
    pattern.push_back(0);
  }
  auto at = std::search(resource.begin(), resource.end(), pattern.begin(), pattern.end());
  if (at == resource.end())
    return std::string();
  size_t i = static_cast<size_t>(at - resource.begin()) + pattern.size();
  i = (i + 3) & ~size_t{3}; // the value starts on a 32-bit boundary
  std::string value;
  for (; i + 1 < resource.size() && (resource[i] != 0 || resource[i + 1] != 0); i += 2)
    value.push_back(static_cast<char>(resource[i]));
  return value;
}

uint32_t Word32(const std::vector<uint8_t> &b, size_t at) {
  return at + 4 <= b.size() ? uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 |
                                  uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24
                            : 0;
}

// The DLL says which release it is, in its image version and its version
// resource, with the version velkhost --version prints.
TEST_F(DllHeaderTest, CarriesTheReleaseVersion) {
  const std::string version = VELK_VERSION;
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &patch), 3) << version;
  EXPECT_EQ(image_.imageVersionMajor, major);
  EXPECT_EQ(image_.imageVersionMinor, minor);

  const std::vector<uint8_t> &resource = image_.versionResource;
  ASSERT_FALSE(resource.empty()) << "no version resource";
  // VS_FIXEDFILEINFO follows the key "VS_VERSION_INFO" at offset 40.
  EXPECT_EQ(Word32(resource, 40), 0xFEEF04BDu) << "fixed file info signature";
  EXPECT_EQ(Word32(resource, 48), major << 16 | minor) << "file version, high word";
  EXPECT_EQ(Word32(resource, 52), patch << 16) << "file version, low word";
  EXPECT_EQ(Word32(resource, 56), major << 16 | minor) << "product version, high word";
  EXPECT_EQ(Word32(resource, 60), patch << 16) << "product version, low word";
  EXPECT_EQ(VersionString(resource, "FileVersion"), version);
  EXPECT_EQ(VersionString(resource, "ProductVersion"), version);
  EXPECT_EQ(VersionString(resource, "ProductName"), "velkcodecs");
  EXPECT_EQ(VersionString(resource, "OriginalFilename"), "velkcodecs.dll");
  EXPECT_NE(VersionString(resource, "FileDescription").find("velkcodecs"), std::string::npos);
}

} // namespace
