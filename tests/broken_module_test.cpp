// broken_module_test.cpp: each check of the reference host proven by a module
// that only that check catches.
//
// Each module is the real one with a shim in front of the host's entries
// that changes one host call (tests/broken/host_shim.cpp): it
// writes past a result built at half its size, leaves its argument locked,
// keeps the hold on the string that a decoder built, or tags a handle that
// the host never gave out. One call of one method must leave exactly the
// problem of that fault in the host's report, and nothing else. A module
// that reads the byte before its input must pass with its input flush before
// an unreadable page, and fault with its input flush after one.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/images/module_loader.h"
#include "tools/reference_host/reference_host.h"

namespace {

using refhost::ReferenceHost;
using refhost::Word;

struct BrokenCase {
  const char *fault;
  const char *module;
  const char *method;
  const char *input;
  std::vector<std::string> problems; // the host's report, exactly
};

TEST(BrokenModules, EachIsCaughtByItsOwnCheck) {
  const std::vector<BrokenCase> cases = {
      {"overrun",
       VELK_BROKEN_MODULE_kOverrun,
       "EncodeBase64",
       "ABCDEF",
       {"result: guard bytes behind the result were written"}},
      {"keep-lock",
       VELK_BROKEN_MODULE_kKeepLock,
       "EncodeQuotedPrintable",
       "abc",
       {"data is still locked (1)"}},
      {"keep-build",
       VELK_BROKEN_MODULE_kKeepBuild,
       "DecodeQuotedPrintable",
       "abc",
       {"result has 1 holds, expected 0"}},
      {"bad-handle", VELK_BROKEN_MODULE_kBadHandle, "EncodeURLComponent", "abc", {}},
  };
  for (const BrokenCase &c : cases) {
    SCOPED_TRACE(c.fault);
    std::string error;
    std::unique_ptr<refhost::ModuleImage> image = refhost::LoadFreshModule(c.module, &error);
    ASSERT_TRUE(image != nullptr) << error;
    ReferenceHost host(*image);
    host.Load();
    const refhost::RegisteredMethod *method = host.FindMethod(c.method);
    ASSERT_TRUE(method != nullptr);
    const Word data = host.NewString(c.input, "data");
    std::vector<Word> args{data};
    if (method->parameters.size() > 1)
      args.push_back(method->parameters[1].type == "Integer" ? 76 : 0);
    const Word result = host.CallFunction(*method, args);
    std::set<Word> owned{data};
    if (result != 0)
      owned.insert(result);
    std::vector<std::string> expected = c.problems;
    if (std::string(c.fault) == "bad-handle") {
      ASSERT_FALSE(host.faults.empty()) << "the unknown handle is reported";
      EXPECT_EQ(host.faults[0].rfind("VELKSetStringEncoding: unknown handle", 0), 0u)
          << host.faults[0];
      expected = host.faults;
    }
    EXPECT_EQ(host.Problems(owned), expected);
    EXPECT_TRUE(image->TakeFaults().empty());
  }
}

// The read-before modules: the native build, and the DLLs under the emulator
// where the host has one.
std::vector<std::string> ReadBeforeModules() {
  std::vector<std::string> modules{VELK_BROKEN_MODULE_kReadBefore};
#ifdef VELK_BROKEN_DLLS_kReadBefore
  for (const char *dll : {VELK_BROKEN_DLLS_kReadBefore})
    modules.emplace_back(dll);
#endif
  return modules;
}

TEST(BrokenModules, AReadBeforeTheInputFaultsOnlyAfterAGuardPage) {
  for (const std::string &module : ReadBeforeModules()) {
    SCOPED_TRACE(module);
    refhost::LoadOptions options;
    options.native.freshInstance = true;
    options.native.catchFaults = true;
    options.emulator.printFaults = false;
    std::string error;
    std::unique_ptr<refhost::ModuleImage> image = refhost::LoadModule(module, &error, options);
    ASSERT_TRUE(image != nullptr) << error;
    ReferenceHost host(*image);
    host.Load();
    const refhost::RegisteredMethod *method = host.FindMethod("EncodeURLComponent");
    ASSERT_TRUE(method != nullptr);

    const Word before = host.NewString("a b", "data");
    const Word result = host.CallFunction(*method, {before});
    EXPECT_EQ(host.Bytes(result), "a%20b");
    EXPECT_EQ(host.Problems({before, result}), std::vector<std::string>{});
    EXPECT_TRUE(image->TakeFaults().empty());

    host.inputsAfterGuard = true;
    const Word after = host.NewString("a b", "data");
    EXPECT_EQ(host.CallFunction(*method, {after}), Word{0});
    const std::vector<std::string> faults = image->TakeFaults();
    ASSERT_EQ(faults.size(), 1u);
    char address[32];
    std::snprintf(address, sizeof address, "0x%llX",
                  static_cast<unsigned long long>(host.Find(after)->block.address - 1));
    EXPECT_NE(faults[0].find(address), std::string::npos) << faults[0];
  }
}

} // namespace
