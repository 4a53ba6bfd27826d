// dll_header_test.cpp: the built Windows DLL is what a loader with no C
// runtime behind the module needs: a DLL for the right machine, one export
// under its plain name at ordinal 1, no imports, no TLS, no entry point and no dynamic
// initialisers.
//
// The DLL and its machine come from VELK_DLL and VELK_DLL_MACHINE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tools/reference_host/pe_image.h"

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
