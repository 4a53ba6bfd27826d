// module_fixture.h: a fresh module instance and reference host per test.
//
// The module under test is the file named by VELK_MODULE in the environment,
// or the native build's module. Any module the loader takes can stand there,
// so the same tests run against every build of the module.
#ifndef VELK_TESTS_MODULE_FIXTURE_H
#define VELK_TESTS_MODULE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "tools/images/module_loader.h"
#include "tools/reference_host/reference_host.h"

namespace velktest {

using refhost::Argument;
using refhost::ReferenceHost;
using refhost::Word;

inline std::string ModulePath() {
  const char *path = std::getenv("VELK_MODULE");
  return path != nullptr && *path != '\0' ? path : VELK_DEFAULT_MODULE;
}

// What one method call gave back.
struct Outcome {
  Word handle = 0;
  std::string bytes;
  std::optional<uint32_t> encoding;
  Word encodingObject = 0;
  std::string label;                 // "result" (built) or "defined" (DefineEncoding's)
  std::optional<uint8_t> byteBehind; // the byte behind a built string's last byte
};

// The module's methods in registration order, as its records declare them:
// the shape of the extra argument, whether the method encodes (a decoder
// takes a TextEncoding), and its place, which is its index into an
// implementation's passes (codecs::Method).
enum class Extra { kLineWrap, kEncoding, kNone };
struct MethodInfo {
  std::string name;
  Extra extra;
  bool encoder;
  codecs::Method method;
};

// The methods that the module under test registers, read once from a load
// of its own; a failed load gives none, and the test's own load reports it.
inline const std::vector<MethodInfo> &AllMethods() {
  static const std::vector<MethodInfo> methods = [] {
    std::vector<MethodInfo> list;
    std::string error;
    std::unique_ptr<refhost::ModuleImage> image = refhost::LoadModule(ModulePath(), &error);
    if (image == nullptr)
      return list;
    ReferenceHost host(*image);
    host.logging = false;
    host.Load();
    for (const refhost::RegisteredMethod &m : host.Methods()) {
      const bool second = m.parameters.size() > 1;
      const Extra extra = !second                                  ? Extra::kNone
                          : m.parameters[1].type == "TextEncoding" ? Extra::kEncoding
                                                                   : Extra::kLineWrap;
      list.push_back(
          {m.name, extra, extra != Extra::kEncoding, static_cast<codecs::Method>(list.size())});
    }
    return list;
  }();
  return methods;
}

class ModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The list is read before this test's host exists: a native module
    // reaches one host at a time.
    AllMethods();
    std::string error;
    image_ = refhost::LoadFreshModule(ModulePath(), &error);
    ASSERT_TRUE(image_ != nullptr) << error;
    host_ = std::make_unique<ReferenceHost>(*image_);
  }

  void TearDown() override {
    if (image_ != nullptr)
      ExpectNoFaults();
    lastInput_ = lastResult_ = 0;
    host_.reset();
    image_.reset();
  }

  // Loads the module (VELKPluginMain) and forgets the load's log.
  void LoadModule() {
    host_->Load();
    ExpectNoFaults();
    ASSERT_EQ(host_->Methods().size(), size_t{codecs::kMethodCount}) << "a record per method";
    host_->ClearLogs();
  }

  // Calls a method with data (or a null handle) and the extra argument, all
  // words as given, and reads what came back. The call's input stays owned by
  // the caller and is released after the call.
  Outcome Call(const std::string &method, const std::optional<std::string> &data,
               std::optional<Word> extra = std::nullopt, const std::string &label = "data",
               std::optional<int64_t> reportedLength = std::nullopt) {
    const refhost::RegisteredMethod *m = host_->FindMethod(method);
    EXPECT_TRUE(m != nullptr) << method;
    if (m == nullptr)
      return {};
    ReleaseLast();
    Word in = 0;
    if (data) {
      in = host_->NewString(*data, label);
      if (reportedLength)
        host_->FindMutable(in)->reportedLength = reportedLength;
    }
    std::vector<Word> args{in};
    if (m->parameters.size() > 1)
      args.push_back(extra.value_or(DefaultExtra(*m)));
    Outcome out;
    out.handle = host_->CallFunction(*m, args);
    ExpectNoFaults();
    if (out.handle != 0) {
      const ReferenceHost::String *s = host_->Find(out.handle);
      EXPECT_TRUE(s != nullptr) << "the result is a host string";
      if (s != nullptr) {
        out.bytes = host_->Bytes(out.handle);
        out.encoding = s->encoding;
        out.encodingObject = s->encodingObject;
        out.label = s->label;
        if (s->built)
          out.byteBehind = s->block.host[s->length];
      }
    }
    lastInput_ = in;
    lastResult_ = out.handle;
    if (data && !data->empty() && againAfterGuard_)
      ExpectTheSameAfterAGuard(*m, *data, args, reportedLength, out);
    return out;
  }

  // The call again, with its input flush after an unreadable page instead of
  // before one, so that a read before the input faults too: it must give the
  // same result and leave nothing behind. Its log lines and its result are
  // then forgotten, so that the test sees the first call alone.
  void ExpectTheSameAfterAGuard(const refhost::RegisteredMethod &m, const std::string &data,
                                std::vector<Word> args, std::optional<int64_t> reportedLength,
                                const Outcome &first) {
    const size_t calls = host_->calls.size();
    const size_t lookups = host_->lookups.size();
    const std::map<std::string, int> lookupCount = host_->lookupCount;
    const Word lastBuilt = host_->lastBuilt;
    host_->inputsAfterGuard = true;
    args[0] = host_->NewString(data, host_->Find(lastInput_)->label);
    host_->inputsAfterGuard = false;
    if (reportedLength)
      host_->FindMutable(args[0])->reportedLength = reportedLength;
    const Word result = host_->CallFunction(m, args);
    ExpectNoFaults();
    const ReferenceHost::String *s = host_->Find(result);
    EXPECT_EQ(result != 0, first.handle != 0) << m.name << " with its input after a guard page";
    if (s != nullptr) {
      EXPECT_EQ(host_->Bytes(result), first.bytes)
          << m.name << " with its input after a guard page";
      EXPECT_EQ(s->encoding, first.encoding) << m.name << " with its input after a guard page";
    }
    host_->Release(args[0]);
    if (result != 0)
      host_->Release(result);
    host_->calls.resize(calls);
    host_->lookups.resize(lookups);
    host_->lookupCount = lookupCount;
    host_->lastBuilt = lastBuilt;
  }

  // The caller gives back the strings of the previous call.
  void ReleaseLast() {
    if (lastInput_ != 0)
      host_->Release(lastInput_);
    if (lastResult_ != 0)
      host_->Release(lastResult_);
    lastInput_ = lastResult_ = 0;
  }

  // The problems of the last call: locks and holds that do not balance, with
  // the input and the returned string owned by the caller.
  std::vector<std::string> Problems(const Outcome &out) {
    std::set<Word> owned;
    if (lastInput_ != 0)
      owned.insert(lastInput_);
    if (out.handle != 0)
      owned.insert(out.handle);
    return host_->Problems(owned);
  }

  // Each fault that stopped a call into the module (under an emulator: an
  // access outside mapped memory, a hung call) fails the test by name.
  void ExpectNoFaults() {
    for (const std::string &fault : image_->TakeFaults())
      ADD_FAILURE() << fault;
  }

  static Word DefaultExtra(const refhost::RegisteredMethod &m) {
    return m.parameters[1].type == "Integer" ? 76 : 0;
  }

  std::unique_ptr<refhost::ModuleImage> image_;
  std::unique_ptr<ReferenceHost> host_;
  Word lastInput_ = 0;
  Word lastResult_ = 0;
  // Call runs each call with data again with its input after a guard page.
  bool againAfterGuard_ = true;
};

} // namespace velktest

#endif
