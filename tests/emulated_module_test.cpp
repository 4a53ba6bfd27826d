// emulated_module_test.cpp: the loader and emulator that run a Windows DLL of
// the module. The DLL comes from VELK_DLL; copies of it with one thing
// changed stand for the DLLs that the loader must refuse.
//
// Covered: what the loader refuses and the message that says why; that the
// image runs at a base other than its preferred one, relocated; and that a
// read past a host string, a jump into data or to nowhere, and a call that
// runs past the instruction limit each stop the call, return 0 and name the
// fault and its address; and that a call which does not give back a
// floating-point or vector register that the convention keeps is caught.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/images/emulated_module.h"
#include "tools/images/pe_image.h"
#include "tools/reference_host/reference_host.h"

namespace {

using refhost::Word;

std::string Hex(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

class EmulatedModuleTest : public ::testing::Test {
public:
  void SetUp() override {
    const char *path = std::getenv("VELK_DLL");
    ASSERT_TRUE(path != nullptr) << "set VELK_DLL";
    path_ = path;
    std::string error;
    ASSERT_TRUE(refhost::ReadFileBytes(path_, &bytes_, &error)) << error;
    ASSERT_TRUE(refhost::ParsePEImage(bytes_, &pe_, &error)) << error;
  }

  void TearDown() override {
    std::error_code ignored;
    if (!copy_.empty())
      std::filesystem::remove(copy_, ignored);
  }

  uint32_t PEOffset() const {
    uint32_t at = 0;
    std::memcpy(&at, bytes_.data() + 0x3C, 4);
    return at;
  }

  // The file offset of a data directory entry (RVA, then size).
  size_t DirectoryOffset(int index) const { return PEOffset() + 24 + 112 + 8 * index; }

  // The file offset of an RVA inside a section.
  size_t FileOffset(uint32_t rva) const {
    for (const refhost::PESection &s : pe_.sections)
      if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize)
        return s.rawOffset + (rva - s.virtualAddress);
    ADD_FAILURE() << "RVA " << Hex(rva) << " is in no section";
    return 0;
  }

  // Writes bytes to a file of its own and loads it: the image, or null and
  // the error.
  std::unique_ptr<refhost::ModuleImage> WriteAndLoad(const std::vector<uint8_t> &bytes,
                                                     std::string *error) {
    copy_ = std::filesystem::temp_directory_path() /
            ("velk-emulated-" + std::to_string(::getpid()) + ".dll");
    std::ofstream(copy_, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return refhost::LoadEmulatedModule(copy_, error);
  }

  // Loads a changed DLL that must be refused; returns the error.
  std::string LoadError(const std::vector<uint8_t> &bytes) {
    std::string error;
    EXPECT_TRUE(WriteAndLoad(bytes, &error) == nullptr) << "the changed DLL was loaded";
    return error;
  }

  // Loads a changed DLL that must load; null on failure.
  std::unique_ptr<refhost::ModuleImage> LoadCopy(const std::vector<uint8_t> &bytes) {
    std::string error;
    std::unique_ptr<refhost::ModuleImage> image = WriteAndLoad(bytes, &error);
    EXPECT_TRUE(image != nullptr) << error;
    return image;
  }

  std::string path_;
  std::vector<uint8_t> bytes_;
  refhost::PEImage pe_;
  std::string copy_;
};

// What a Windows loader would have to resolve or run, and what is no DLL of
// this module at all, is refused with a message that names it.
TEST_F(EmulatedModuleTest, RefusesWhatTheModuleMustNotNeed) {
  struct Row {
    const char *what;
    void (*change)(EmulatedModuleTest &, std::vector<uint8_t> &);
    const char *message;
  };
  // Makes a data directory entry point where the export directory is.
  static auto copyExports = [](EmulatedModuleTest &t, std::vector<uint8_t> &b, int index) {
    std::memcpy(b.data() + t.DirectoryOffset(index), b.data() + t.DirectoryOffset(0), 8);
  };
  const Row rows[] = {
      {"an import directory",
       [](EmulatedModuleTest &t, std::vector<uint8_t> &b) { copyExports(t, b, 1); },
       "imports from"},
      {"a TLS directory",
       [](EmulatedModuleTest &t, std::vector<uint8_t> &b) { copyExports(t, b, 9); },
       "has a TLS directory"},
      {"delay-load imports",
       [](EmulatedModuleTest &t, std::vector<uint8_t> &b) { copyExports(t, b, 13); },
       "delay-load imports"},
      {"an entry point",
       [](EmulatedModuleTest &t, std::vector<uint8_t> &b) {
         b[t.PEOffset() + 24 + 16] = 0x10; // AddressOfEntryPoint
       },
       "has an entry point"},
      {"another machine",
       [](EmulatedModuleTest &t, std::vector<uint8_t> &b) {
         b[t.PEOffset() + 4] = 0x4C; // 0x014C, 32-bit x86
         b[t.PEOffset() + 5] = 0x01;
       },
       "is neither ARM64 nor x86-64"},
      {"no DLL",
       [](EmulatedModuleTest &t, std::vector<uint8_t> &b) {
         b[t.PEOffset() + 23] &= ~0x20; // IMAGE_FILE_DLL
       },
       "not a DLL"},
      {"the export renamed",
       [](EmulatedModuleTest &, std::vector<uint8_t> &b) {
         const std::string name = "VELKPluginMain";
         auto at = std::search(b.begin(), b.end(), name.begin(), name.end());
         ASSERT_NE(at, b.end());
         at[13] = 'X';
       },
       "exports no VELKPluginMain"},
      {"a 32-bit relocation",
       [](EmulatedModuleTest &t, std::vector<uint8_t> &b) {
         uint32_t rva = 0;
         std::memcpy(&rva, b.data() + t.DirectoryOffset(5), 4);
         uint8_t &high = b[t.FileOffset(rva) + 9]; // the first entry's type and top offset bits
         high = static_cast<uint8_t>((high & 0x0F) | 0x30); // IMAGE_REL_BASED_HIGHLOW
       },
       "unsupported base relocation type 3"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> changed = bytes_;
    row.change(*this, changed);
    const std::string error = LoadError(changed);
    EXPECT_NE(error.find(row.message), std::string::npos) << error;
    EXPECT_NE(error.find(copy_), std::string::npos) << "the message names the file: " << error;
  }
}

// The image runs at another base than its preferred one: the records, their
// functions and declaration texts are reached through relocated addresses.
TEST_F(EmulatedModuleTest, RunsRelocatedAtAnotherBase) {
  ASSERT_FALSE(pe_.relocations.empty());
  std::string error;
  std::unique_ptr<refhost::ModuleImage> image = refhost::LoadEmulatedModule(path_, &error);
  ASSERT_TRUE(image != nullptr) << error;
  refhost::ReferenceHost host(*image);
  host.Load();
  EXPECT_TRUE(image->TakeFaults().empty());
  ASSERT_EQ(host.Methods().size(), 6u);
  const uint64_t preferredEnd = pe_.imageBase + pe_.sizeOfImage;
  for (const refhost::RegisteredMethod &m : host.Methods()) {
    SCOPED_TRACE(m.declaration);
    EXPECT_FALSE(m.record >= pe_.imageBase && m.record < preferredEnd) << Hex(m.record);
    EXPECT_FALSE(m.function >= pe_.imageBase && m.function < preferredEnd) << Hex(m.function);
    // Function and record keep their distance in the image.
    EXPECT_LT(m.record - m.function, uint64_t{pe_.sizeOfImage});
  }
}

// Faults stop the call: it returns 0, and the fault, with its address, is
// given once to TakeFaults() and to the host's faults.
TEST_F(EmulatedModuleTest, FaultsStopTheCallAndNameTheAddress) {
  std::string error;
  std::unique_ptr<refhost::ModuleImage> image = refhost::LoadEmulatedModule(path_, &error);
  ASSERT_TRUE(image != nullptr) << error;
  refhost::ReferenceHost host(*image);
  host.Load();
  ASSERT_EQ(host.Methods().size(), 6u);
  ASSERT_TRUE(image->TakeFaults().empty());

  // LenB reports 64 bytes of a 4-byte string that ends where mapped memory
  // ends: the module reads on past its end (one byte or a wider load) and
  // the fault names an address near it and the memory it ran out of.
  for (const char *method : {"EncodeBase64", "DecodeQuotedPrintable", "EncodeURLComponent"}) {
    SCOPED_TRACE(method);
    const Word data = host.NewString("QUJD");
    host.FindMutable(data)->reportedLength = 64;
    const Word end = host.Find(data)->block.address + 4;
    EXPECT_EQ(host.CallFunction(*host.FindMethod(method), {data, 76}), 0u);
    const std::vector<std::string> faults = image->TakeFaults();
    ASSERT_EQ(faults.size(), 1u);
    const std::string &fault = faults[0];
    const size_t at = fault.find(" at 0x");
    ASSERT_NE(fault.find("read of unmapped memory, "), std::string::npos) << fault;
    ASSERT_NE(at, std::string::npos) << fault;
    const Word address = std::strtoull(fault.c_str() + at + 4, nullptr, 16);
    EXPECT_TRUE(address + 64 > end && address < end + 64) << fault;
    EXPECT_NE(fault.find("host string memory"), std::string::npos) << fault;
    EXPECT_NE(fault.find("pc 0x"), std::string::npos) << fault;
    EXPECT_EQ(host.faults.back(), fault);
    EXPECT_TRUE(image->TakeFaults().empty()) << "each fault is given once";
  }

  const Word data = host.NewString("QUJD");
  const Word bytes = host.Find(data)->block.address;
  struct Row {
    const char *what;
    Word function;
    std::string message;
  };
  const Row rows[] = {
      {"a jump into data", bytes, "jump into memory that is not code"},
      {"a jump to nowhere", 0x1234, "jump to unmapped memory"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(image->CallMethod(row.function, refhost::MethodShape::kDataOnly, {data}), 0u);
    const std::vector<std::string> faults = image->TakeFaults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find(row.message), std::string::npos) << faults[0];
    EXPECT_NE(faults[0].find("at " + Hex(row.function)), std::string::npos) << faults[0];
  }

  // After the faults the image still serves calls.
  const Word text = host.NewString("a b");
  const Word result = host.CallFunction(*host.FindMethod("EncodeURLComponent"), {text});
  EXPECT_EQ(host.Bytes(result), "a%20b");
  EXPECT_TRUE(image->TakeFaults().empty());
}

// VELKPluginMain replaced by a few instructions that change one register and
// return: a floating-point or vector register that the calling convention
// keeps (d8..d15 on ARM64, xmm6..xmm15 on x64) must come back unchanged, and
// a change to what it does not keep (the upper half of v8) is no fault.
TEST_F(EmulatedModuleTest, CallsMustKeepFloatingPointAndVectorRegisters) {
  struct Row {
    uint16_t machine;
    const char *what;
    std::vector<uint8_t> code;
    const char *fault; // null: no fault
  };
  const std::vector<uint8_t> ret64 = {0xC0, 0x03, 0x5F, 0xD6};
  const Row rows[] = {
      {refhost::kMachineARM64, "fmov d8, xzr", {0xE8, 0x03, 0x67, 0x9E}, "preserve d8"},
      {refhost::kMachineARM64, "fmov d15, xzr", {0xEF, 0x03, 0x67, 0x9E}, "preserve d15"},
      {refhost::kMachineARM64, "mov v8.d[1], xzr", {0xE8, 0x1F, 0x18, 0x4E}, nullptr},
      {refhost::kMachineAMD64, "xorps xmm6, xmm6", {0x0F, 0x57, 0xF6}, "preserve xmm6"},
      {refhost::kMachineAMD64, "xorps xmm15, xmm15", {0x45, 0x0F, 0x57, 0xFF}, "preserve xmm15"},
      {refhost::kMachineAMD64, "xorps xmm5, xmm5", {0x0F, 0x57, 0xED}, nullptr},
  };
  ASSERT_EQ(pe_.exports.size(), 1u);
  const size_t entry = FileOffset(pe_.exports[0].rva);
  int ran = 0;
  for (const Row &row : rows) {
    if (row.machine != pe_.machine)
      continue;
    SCOPED_TRACE(row.what);
    ++ran;
    std::vector<uint8_t> changed = bytes_;
    std::vector<uint8_t> code = row.code;
    if (pe_.machine == refhost::kMachineARM64)
      code.insert(code.end(), ret64.begin(), ret64.end());
    else
      code.push_back(0xC3); // ret
    std::copy(code.begin(), code.end(), changed.begin() + static_cast<std::ptrdiff_t>(entry));
    std::unique_ptr<refhost::ModuleImage> image = LoadCopy(changed);
    ASSERT_TRUE(image != nullptr);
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
  EXPECT_EQ(ran, 3) << "rows for this machine";
}

// A call that runs past the instruction limit stops there with a fault; here
// the limit is too small for loading to finish.
TEST_F(EmulatedModuleTest, InstructionLimitStopsACall) {
  std::string error;
  refhost::EmulatorOptions options;
  options.instructionLimit = 20;
  std::unique_ptr<refhost::ModuleImage> image = refhost::LoadEmulatedModule(path_, &error, options);
  ASSERT_TRUE(image != nullptr) << error;
  refhost::ReferenceHost host(*image);
  host.Load();
  const std::vector<std::string> faults = image->TakeFaults();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("did not return within 20 instructions"), std::string::npos)
      << faults[0];
  EXPECT_LT(host.Methods().size(), 6u);
}

} // namespace
