// fault_injection_test.cpp: every combination of missing host services,
// crossed with every method and a null, an empty and a non-empty data.
//
// Each row of the module's list of host entries can be missing: an entry that
// the resolver does not know, or a host-language method, for which
// VELKLoadGlobalMethod answers null. Each combination gets a freshly loaded module, so
// that no service found earlier sits in the cache, and every method runs twice
// on each data. What each call must give is worked out below from the
// documented effect of each missing service alone, not from the frame's steps:
// no crash and no host fault, the result's bytes, tag and kind, the locks and
// holds left behind, the byte behind the built string, and lookups that stop
// once a service is found.
#include <string>
#include <vector>

#include "tests/module_fixture.h"

namespace velktest {
namespace {

// One service per row of the module's list of host entries.
enum Service : unsigned {
#define VELK_SERVICE(Name, lookup, text, Ret, Params, Args) k##Name,
  VELK_HOST_ENTRIES(VELK_SERVICE)
#undef VELK_SERVICE
      kServiceCount
};

// The name the resolver is asked, or the declaration VELKLoadGlobalMethod is.
const char *ServiceText(unsigned s) {
  return kHostEntryRows[s].text;
}

// A set of missing services, one bit per Service.
struct Missing {
  unsigned bits;
  bool operator()(Service s) const { return (bits >> s) & 1u; }
};

std::string Describe(Missing missing) {
  std::string out = "missing:";
  for (unsigned s = 0; s < kServiceCount; ++s)
    if (missing(static_cast<Service>(s)))
      out += std::string(" [") + ServiceText(s) + "]";
  return missing.bits == 0 ? "nothing missing" : out;
}

// The non-empty data, and what each method makes of it with every service there.
const std::string kSample = "QUJD\r\n=41 %2B";
const char *const kSampleResult[] = {
    "UVVKRA0KPTQxICUyQg==",    // EncodeBase64, lineWrap 76
    "ABC",                     // DecodeBase64: "=" ends the text
    "QUJD\r\n=3D41 %2B",       // EncodeQuotedPrintable
    "QUJD\r\nA %2B",           // DecodeQuotedPrintable
    "QUJD%0D%0A%3D41%20%252B", // EncodeURLComponent
    "QUJD\r\n=41 +",           // DecodeURLComponent
};
static_assert(sizeof kSampleResult / sizeof kSampleResult[0] == codecs::kMethodCount,
              "a sample result per method");

enum class Data { kNull, kEmpty, kText };

// What one call must leave behind.
struct Expected {
  bool null = false;       // the method returns null
  std::string bytes;       // of the returned string
  bool defined = false;    // returned through DefineEncoding rather than as built
  bool tagged = false;     // returned built string tagged US-ASCII
  int dataLocks = 0;       // locks left on data
  int builtHolds = 0;      // holds left on the built string when it is not returned
  bool zeroBehind = false; // the byte behind the built string is 0, not the poison
};

// Works out a call from the documented effect of each missing service.
Expected Expect(Missing missing, int method, Data data) {
  Expected e;
  if (data == Data::kNull) {
    e.null = true;
    return e;
  }
  const MethodInfo &info = AllMethods()[method];
  const bool lenB = !missing(kVELKLoadGlobalMethod) && !missing(kLenB);
  const bool defineEncoding = !missing(kVELKLoadGlobalMethod) && !missing(kDefineEncoding);
  // Without LenB the input counts as empty, and an empty input reads nothing.
  const bool input = data == Data::kText && lenB;
  e.bytes = input ? kSampleResult[method] : "";
  // A lock taken and not given back stays; nothing held is given back.
  e.dataLocks = !missing(kVELKLockString) && missing(kVELKUnlockString) ? 1 : 0;
  e.builtHolds = missing(kVELKUnlockString) ? 1 : 0;
  // Bytes that must pass with no address to pass them through: null.
  if (missing(kVELKBuildString) || (missing(kStringGetCString) && input)) {
    e.null = true;
    return e;
  }
  if (info.encoder) {
    e.tagged = !missing(kVELKSetStringEncoding);
  } else {
    e.defined = defineEncoding;
  }
  const std::string name = info.name;
  if (name == "EncodeBase64")
    e.zeroBehind = !missing(kStringGetCString);
  else if (name == "DecodeBase64")
    e.zeroBehind = !e.bytes.empty();
  return e;
}

class FaultInjectionTest : public ModuleTest {
protected:
  // Where the input lies is not what this suite varies, and a call that
  // leaves a lock by design would leave it twice.
  FaultInjectionTest() { againAfterGuard_ = false; }

  // Loads a fresh module with the services missing: checks the load, and
  // returns with the six methods known to the host either way.
  void LoadWith(Missing missing) {
    ModuleTest::TearDown();
    ModuleTest::SetUp();
    for (unsigned s = 0; s < kServiceCount; ++s) {
      if (!missing(static_cast<Service>(s)))
        continue;
      if (kHostEntryRows[s].lookup == kLookupMethod)
        host_->nullGlobalMethods.insert(ServiceText(s));
      else
        host_->withheld.insert(ServiceText(s));
    }
    host_->Load();
    EXPECT_EQ(host_->versionsDeclared,
              missing(kRegisterPluginVersion) ? std::vector<int32_t>{} : std::vector<int32_t>{13});
    if (missing(kPluginRegisterMethod)) {
      EXPECT_TRUE(host_->Methods().empty());
      EXPECT_EQ(host_->lookupCount["PluginRegisterMethod"], static_cast<int>(codecs::kMethodCount));
      // The methods never use the entry: register them through a second load,
      // then withhold it again for the calls.
      host_->withheld.erase("PluginRegisterMethod");
      host_->Load();
      host_->withheld.insert("PluginRegisterMethod");
    }
    ASSERT_EQ(host_->Methods().size(), size_t{codecs::kMethodCount});
    host_->ClearLogs();
  }

  // Calls one method and checks it against the expectation; then clears the
  // locks and holds that the missing services leave, so the next call starts
  // clean.
  void CheckCall(Missing missing, int method, Data data, Word utf8) {
    const MethodInfo &info = AllMethods()[method];
    const Expected e = Expect(missing, method, data);
    std::optional<std::string> text;
    if (data != Data::kNull)
      text = data == Data::kText ? kSample : std::string();
    // lineWrap 76, or the encoding; a method without an extra argument ignores it.
    const Word extra = info.extra == Extra::kLineWrap ? Word{76} : utf8;
    host_->lastBuilt = 0;
    const size_t lookupsBefore = host_->lookups.size();
    const size_t callsBefore = host_->calls.size();
    const Outcome out = Call(info.name, text, extra);
    EXPECT_TRUE(host_->faults.empty()) << testing::PrintToString(host_->faults);

    if (data == Data::kNull) {
      EXPECT_EQ(out.handle, 0u);
      EXPECT_EQ(host_->calls.size(), callsBefore) << "no host call for a null data";
      EXPECT_EQ(host_->lookups.size(), lookupsBefore) << "no lookup for a null data";
      return;
    }
    // Services that every call with data uses are asked for again while missing.
    auto asked = [&](const char *what) {
      for (size_t i = lookupsBefore; i < host_->lookups.size(); ++i)
        if (host_->lookups[i].find(what) != std::string::npos)
          return true;
      return false;
    };
    if (missing(kVELKLockString)) {
      EXPECT_TRUE(asked(ServiceText(kVELKLockString)));
    }
    if (missing(kVELKLoadGlobalMethod)) {
      EXPECT_TRUE(asked(ServiceText(kVELKLoadGlobalMethod)));
    } else if (missing(kLenB)) {
      EXPECT_TRUE(asked(ServiceText(kLenB)));
    }

    ReferenceHost::String *in = host_->FindMutable(lastInput_);
    ASSERT_TRUE(in != nullptr);
    EXPECT_EQ(in->locks, e.dataLocks);
    EXPECT_EQ(in->holds, 1) << "the caller's hold on data is untouched";
    in->locks = 0;

    if (missing(kVELKBuildString)) {
      EXPECT_EQ(host_->lastBuilt, 0u);
    }
    ReferenceHost::String *built =
        host_->lastBuilt == 0 ? nullptr : host_->FindMutable(host_->lastBuilt);
    if (e.null) {
      EXPECT_EQ(out.handle, 0u);
      if (built != nullptr) {
        EXPECT_EQ(built->holds, e.builtHolds) << "a result not returned is given back";
        built->holds = 0;
      }
    } else {
      ASSERT_NE(out.handle, 0u);
      ASSERT_TRUE(built != nullptr) << "a returned result was built";
      EXPECT_EQ(out.bytes, e.bytes);
      EXPECT_EQ(built->length, static_cast<int64_t>(e.bytes.size()));
      EXPECT_EQ(built->block.host[built->length], e.zeroBehind ? 0 : host_->poison)
          << "the byte behind the result";
      if (e.defined) {
        EXPECT_EQ(out.label, "defined");
        EXPECT_EQ(out.encodingObject, utf8);
        EXPECT_EQ(built->holds, e.builtHolds) << "the built string is given back";
        built->holds = 0;
      } else {
        EXPECT_EQ(out.handle, host_->lastBuilt) << "the built string itself is returned";
        EXPECT_EQ(out.encoding, e.tagged ? std::optional<uint32_t>(0x0600) : std::nullopt);
      }
    }
    EXPECT_TRUE(Problems(out).empty()) << testing::PrintToString(Problems(out));
  }
};

TEST_F(FaultInjectionTest, EveryCombinationOfMissingServices) {
  for (unsigned bits = 0; bits < (1u << kServiceCount); ++bits) {
    const Missing missing{bits};
    SCOPED_TRACE(Describe(missing));
    LoadWith(missing);
    if (HasFatalFailure())
      return;
    const Word utf8 = host_->NewEncoding("UTF-8");
    for (int round = 0; round < 2; ++round) {
      for (int method = 0; method < static_cast<int>(codecs::kMethodCount); ++method) {
        for (Data data : {Data::kNull, Data::kEmpty, Data::kText}) {
          SCOPED_TRACE(std::string(AllMethods()[method].name) + ", data " +
                       (data == Data::kNull    ? "null"
                        : data == Data::kEmpty ? "empty"
                                               : "text") +
                       ", round " + std::to_string(round));
          CheckCall(missing, method, data, utf8);
        }
      }
    }
    // A service once found is never asked for again; one used at load only
    // is never asked for by a call.
    for (unsigned s = 0; s < kServiceCount; ++s) {
      if (kHostEntryRows[s].lookup == kLookupEntryOnce) {
        EXPECT_EQ(host_->lookupCount[ServiceText(s)], 0) << ServiceText(s);
      } else if (!missing(static_cast<Service>(s)) && s != kPluginRegisterMethod) {
        EXPECT_LE(host_->lookupCount[ServiceText(s)], 1) << ServiceText(s);
      }
    }
    if (HasFailure())
      return; // the first combination that fails is enough to read
  }
}

} // namespace
} // namespace velktest
