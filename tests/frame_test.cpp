// frame_test.cpp: the module as the host meets it: loading and registration,
// the host calls of each method in order, the cache of host entries, and what
// each method does when the host withholds a service or a pointer.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/module_fixture.h"

namespace velktest {
namespace {

using Calls = std::vector<std::string>;

const char *const kDeclarations[] = {
    "EncodeBase64(data As String, lineWrap As Integer = 76) As String",
    "DecodeBase64(data As String, encoding as TextEncoding = nil) As String",
    "EncodeQuotedPrintable(data As String) As String",
    "DecodeQuotedPrintable(data As String, encoding as TextEncoding = nil) As String",
    "EncodeURLComponent(data As String) As String",
    "DecodeURLComponent(data As String, encoding as TextEncoding = nil) As String",
};
static_assert(sizeof kDeclarations / sizeof kDeclarations[0] == codecs::kMethodCount,
              "a declaration per method");

const char *const kLenB = "LenB( s as string ) as integer";
const char *const kDefineEncoding = "DefineEncoding( s as String, enc as TextEncoding ) as String";

// Loading declares version 13 first, then registers every record in
// order, and touches no string and no host-language method.
TEST_F(ModuleTest, LoadDeclaresVersionThenRegistersEveryRecordInOrder) {
  host_->Load();
  Calls expected = {"RegisterPluginVersion(13)"};
  for (const char *d : kDeclarations)
    expected.push_back(std::string("PluginRegisterMethod(") + d + ")");
  EXPECT_EQ(host_->calls, expected);
  EXPECT_EQ(host_->lookups, (Calls{"RegisterPluginVersion", "PluginRegisterMethod"}));
  ASSERT_EQ(host_->Methods().size(), size_t{codecs::kMethodCount});
  for (size_t i = 0; i < codecs::kMethodCount; ++i) {
    const refhost::RegisteredMethod &m = host_->Methods()[i];
    SCOPED_TRACE(m.declaration);
    EXPECT_EQ(m.declaration, kDeclarations[i]);
    EXPECT_NE(m.function, 0u);
    EXPECT_EQ(m.word8, 0u);
    EXPECT_EQ(m.word24, 4);
    EXPECT_EQ(m.word28, 0);
    EXPECT_EQ(m.word32, 0u);
    EXPECT_EQ(m.word40, 0u);
    EXPECT_EQ(m.resultType, "String");
    ASSERT_FALSE(m.parameters.empty());
    EXPECT_EQ(m.parameters[0].name, "data");
    EXPECT_EQ(m.parameters[0].type, "String");
  }
  const auto &encode = host_->Methods()[0].parameters;
  ASSERT_EQ(encode.size(), 2u);
  EXPECT_EQ(encode[1].name, "lineWrap");
  EXPECT_EQ(encode[1].defaultValue.value_or(""), "76");
  const auto &decode = host_->Methods()[1].parameters;
  ASSERT_EQ(decode.size(), 2u);
  EXPECT_EQ(decode[1].type, "TextEncoding");
  EXPECT_EQ(decode[1].defaultValue.value_or(""), "nil");
  // The records are the module's static data: the same address on reload.
  EXPECT_TRUE(host_->Problems({}).empty());
}

// Without PluginRegisterMethod every record asks for it again: once a record.
TEST_F(ModuleTest, LoadWithoutRegisterEntryAsksOnceARecord) {
  host_->withheld.insert("PluginRegisterMethod");
  host_->Load();
  EXPECT_EQ(host_->calls, Calls{"RegisterPluginVersion(13)"});
  EXPECT_EQ(host_->versionsDeclared, std::vector<int32_t>{13});
  EXPECT_EQ(host_->lookupCount["PluginRegisterMethod"], static_cast<int>(codecs::kMethodCount));
  EXPECT_EQ(host_->lookupCount["RegisterPluginVersion"], 1);
  EXPECT_TRUE(host_->Methods().empty());
}

struct OrderCase {
  const char *method;
  const char *input;
  Calls calls;
};

// Each method's host calls, in order, lookups left out.
TEST_F(ModuleTest, HostCallsInOrder) {
  LoadModule();
  const Word utf8 = host_->NewEncoding("UTF-8");
  const std::vector<OrderCase> cases = {
      {"EncodeBase64",
       "hello",
       {"VELKLockString(data)", "LenB(data)", "VELKBuildString(null, 8)",
        "StringGetCString(result)", "StringGetCString(data)", "VELKUnlockString(data)",
        "VELKSetStringEncoding(result, 0x0600)"}},
      {"DecodeBase64",
       "aGVsbG8=",
       {"VELKLockString(data)", "StringGetCString(data)", "LenB(data)", "VELKBuildString(null, 5)",
        "StringGetCString(data)", "StringGetCString(result)", "StringGetCString(result)",
        "LenB(result)", "LenB(result)", "VELKUnlockString(data)", "DefineEncoding(result, UTF-8)",
        "VELKUnlockString(result)"}},
      {"EncodeQuotedPrintable",
       "a=b",
       {"VELKLockString(data)", "StringGetCString(data)", "LenB(data)", "VELKBuildString(null, 5)",
        "StringGetCString(result)", "StringGetCString(data)", "VELKUnlockString(data)",
        "VELKSetStringEncoding(result, 0x0600)"}},
      {"DecodeQuotedPrintable",
       "a=3Db",
       {"VELKLockString(data)", "StringGetCString(data)", "LenB(data)", "VELKBuildString(null, 3)",
        "StringGetCString(result)", "StringGetCString(data)", "VELKUnlockString(data)",
        "DefineEncoding(result, UTF-8)", "VELKUnlockString(result)"}},
      {"EncodeURLComponent",
       "a b",
       {"VELKLockString(data)", "StringGetCString(data)", "LenB(data)", "VELKBuildString(null, 5)",
        "StringGetCString(result)", "StringGetCString(data)", "VELKUnlockString(data)",
        "VELKSetStringEncoding(result, 0x0600)"}},
      {"DecodeURLComponent",
       "a%20b",
       {"VELKLockString(data)", "StringGetCString(data)", "LenB(data)", "VELKBuildString(null, 3)",
        "StringGetCString(result)", "StringGetCString(data)", "VELKUnlockString(data)",
        "DefineEncoding(result, UTF-8)", "VELKUnlockString(result)"}},
  };
  ASSERT_EQ(cases.size(), size_t{codecs::kMethodCount}) << "a case per method";
  for (const OrderCase &c : cases) {
    SCOPED_TRACE(c.method);
    host_->ClearLogs();
    const bool decoder = std::string(c.method).rfind("Decode", 0) == 0;
    const Outcome out = Call(c.method, std::string(c.input), decoder ? utf8 : Word{76});
    EXPECT_EQ(host_->calls, c.calls);
    EXPECT_TRUE(Problems(out).empty()) << testing::PrintToString(Problems(out));
    if (decoder) {
      EXPECT_EQ(out.label, "defined");
      EXPECT_EQ(host_->EncodingName(out.encodingObject), "UTF-8");
    } else {
      EXPECT_EQ(out.encoding, std::optional<uint32_t>(0x0600));
    }
  }
}

// Every entry is looked up during the first call only; the second call of
// every method asks nothing.
TEST_F(ModuleTest, LookupsAreCachedAcrossCalls) {
  LoadModule();
  for (const MethodInfo &m : AllMethods())
    Call(m.name, std::string("QUJD"));
  EXPECT_EQ(host_->lookupCount["VELKLockString"], 1);
  EXPECT_EQ(host_->lookupCount["StringGetCString"], 1);
  EXPECT_EQ(host_->lookupCount["VELKLoadGlobalMethod"], 1);
  EXPECT_EQ(host_->lookupCount[kLenB], 1);
  EXPECT_EQ(host_->lookupCount[kDefineEncoding], 1);
  host_->ClearLogs();
  for (const MethodInfo &m : AllMethods()) {
    SCOPED_TRACE(m.name);
    const Outcome out = Call(m.name, std::string("QUJD"));
    EXPECT_NE(out.handle, 0u);
  }
  EXPECT_TRUE(host_->lookups.empty()) << testing::PrintToString(host_->lookups);
}

// A null data gives null, with no host call and no lookup at all.
TEST_F(ModuleTest, NullDataMakesNoHostCall) {
  LoadModule();
  for (const MethodInfo &m : AllMethods()) {
    SCOPED_TRACE(m.name);
    const Outcome out = Call(m.name, std::nullopt);
    EXPECT_EQ(out.handle, 0u);
    EXPECT_TRUE(host_->calls.empty());
    EXPECT_TRUE(host_->lookups.empty());
  }
}

// An empty data builds an empty result: encoders tag it, decoders hand it to
// DefineEncoding (with null for nil); only EncodeBase64 stores a zero at out[0].
TEST_F(ModuleTest, EmptyDataBuildsEmptyResult) {
  LoadModule();
  for (const MethodInfo &m : AllMethods()) {
    SCOPED_TRACE(m.name);
    host_->ClearLogs();
    const Outcome out = Call(m.name, std::string());
    ASSERT_NE(out.handle, 0u);
    EXPECT_EQ(out.bytes, "");
    EXPECT_NE(std::find(host_->calls.begin(), host_->calls.end(), "VELKBuildString(null, 0)"),
              host_->calls.end());
    if (m.encoder) {
      EXPECT_EQ(out.encoding, std::optional<uint32_t>(0x0600));
      EXPECT_EQ(out.label, "result");
    } else {
      EXPECT_EQ(out.label, "defined");
      EXPECT_NE(std::find(host_->calls.begin(), host_->calls.end(), "DefineEncoding(result, nil)"),
                host_->calls.end());
    }
    if (std::string(m.name) == "EncodeBase64") {
      EXPECT_EQ(out.byteBehind, std::optional<uint8_t>(0));
    }
    EXPECT_TRUE(Problems(out).empty()) << testing::PrintToString(Problems(out));
  }
}

// The zero byte behind the result: EncodeBase64 and DecodeBase64 store it,
// the other four leave the host's byte as it was. DefineEncoding is withheld
// so that the decoders return the very string that they built.
TEST_F(ModuleTest, ZeroByteOnlyBehindBase64Results) {
  LoadModule();
  host_->poison = 0x5A;
  host_->withheld.insert("DefineEncoding");
  struct Row {
    const char *method;
    const char *input;
    bool zero;
  };
  const Row rows[] = {
      {"EncodeBase64", "ABCDE", true},         {"DecodeBase64", "QUJD", true},
      {"EncodeQuotedPrintable", "ABC", false}, {"DecodeQuotedPrintable", "ABC", false},
      {"EncodeURLComponent", "ABC", false},    {"DecodeURLComponent", "ABC", false}};
  static_assert(sizeof rows / sizeof rows[0] == codecs::kMethodCount, "a row per method");
  for (const Row &r : rows) {
    SCOPED_TRACE(r.method);
    const Outcome out = Call(r.method, std::string(r.input));
    ASSERT_EQ(out.label, "result");
    EXPECT_EQ(out.byteBehind, std::optional<uint8_t>(r.zero ? 0 : 0x5A));
  }
}

// DecodeBase64 stores its zero byte behind the result only when LenB of the
// built string is the size that it was built at: the host keeps one writable
// byte behind exactly that many bytes, so a zero stored at any other length
// would land inside the result or past the byte behind it (on the guard
// bytes here). EncodeBase64 stores its zero at the size that it wrote and
// asks LenB nothing. DefineEncoding is withheld so that the decoder returns
// the very string that it built.
TEST_F(ModuleTest, Base64ZeroByteOnlyAtTheBuiltSize) {
  LoadModule();
  host_->poison = 0x5A;
  host_->withheld.insert("DefineEncoding");
  for (const int64_t skew : {int64_t{-5}, int64_t{-1}, int64_t{1}, int64_t{2}, int64_t{16}}) {
    SCOPED_TRACE("LenB of a built string is its length " + std::to_string(skew));
    host_->builtLengthSkew = skew;
    const Outcome decoded = Call("DecodeBase64", std::string("QUJDREVG"));
    ASSERT_EQ(decoded.label, "result");
    EXPECT_EQ(decoded.bytes, "ABCDEF");
    EXPECT_EQ(decoded.byteBehind, std::optional<uint8_t>(0x5A)) << "no zero byte";
    EXPECT_TRUE(Problems(decoded).empty()) << testing::PrintToString(Problems(decoded));
    const Outcome encoded = Call("EncodeBase64", std::string("ABCDEF"));
    EXPECT_EQ(encoded.bytes, "QUJDREVG");
    EXPECT_EQ(encoded.byteBehind, std::optional<uint8_t>(0));
    EXPECT_TRUE(Problems(encoded).empty()) << testing::PrintToString(Problems(encoded));
  }
}

// Only the low 32 bits of lineWrap count.
TEST_F(ModuleTest, LineWrapAboveBit31IsIgnored) {
  LoadModule();
  const std::string ten = "ABCDEFGHIJ";
  struct Row {
    uint64_t lineWrap;
    const char *expected;
  };
  const Row rows[] = {
      {(1ull << 32) + 4, "QUJD\r\nREVG\r\nR0hJ\r\nSg==\r\n"},
      {(1ull << 32) + 76, "QUJDREVGR0hJSg=="},
      {(1ull << 31), "QUJDREVGR0hJSg=="},
      {0xFFFFFFFF00000008ull, "QUJDREVG\r\nR0hJSg==\r\n"},
      {0x8000000000000000ull + 12, "QUJDREVGR0hJ\r\nSg=="},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.lineWrap);
    EXPECT_EQ(Call("EncodeBase64", ten, r.lineWrap).bytes, r.expected);
  }
}

// What each method gives when the host withholds one service; the service
// is asked for again at the next call.
struct WithheldCase {
  const char *entry;
  // Expected of an encoder's and a decoder's result.
  bool encoderBytes; // the encoding of "ABC" is there
  bool encoderTagged;
  bool decoderBytes;
  bool decoderDefined; // returned through DefineEncoding
  bool dataStaysLocked;
};

TEST_F(ModuleTest, WithheldServicesDegrade) {
  const WithheldCase cases[] = {
      // entry               enc bytes  tagged  dec bytes  defined  data locked
      {"VELKLockString", true, true, true, true, false},
      {"VELKUnlockString", true, true, true, true, true},
      {"VELKSetStringEncoding", true, false, true, true, false},
      {"VELKLoadGlobalMethod", false, true, false, false, false},
      {"LenB", false, true, false, true, false},
      {"DefineEncoding", true, true, true, false, false},
  };
  for (const WithheldCase &c : cases) {
    for (const MethodInfo &m : AllMethods()) {
      SCOPED_TRACE(std::string(c.entry) + " withheld, " + m.name);
      ModuleTest::TearDown();
      ModuleTest::SetUp();
      LoadModule();
      host_->withheld.insert(c.entry);
      for (int round = 0; round < 2; ++round) {
        host_->ClearLogs();
        const Outcome out = Call(m.name, std::string("QUJD"));
        ASSERT_NE(out.handle, 0u);
        const bool bytes = m.encoder ? c.encoderBytes : c.decoderBytes;
        EXPECT_EQ(!out.bytes.empty(), bytes) << out.bytes;
        const ReferenceHost::String *in = host_->Find(lastInput_);
        ASSERT_TRUE(in != nullptr);
        EXPECT_EQ(in->locks, c.dataStaysLocked ? 1 : 0);
        EXPECT_EQ(in->holds, 1) << "the caller's hold on data is untouched";
        if (m.encoder) {
          EXPECT_EQ(out.encoding.has_value(), c.encoderTagged);
        } else {
          EXPECT_EQ(out.label, c.decoderDefined ? "defined" : "result");
          if (!c.decoderDefined) {
            EXPECT_FALSE(out.encoding.has_value()) << "returned untagged";
            const auto *result = host_->Find(out.handle);
            ASSERT_NE(result, nullptr) << "the result is no string of this host";
            EXPECT_EQ(result->holds, 1) << "the build hold passes to the host";
          }
        }
        // Asked for again at every call while withheld.
        const bool method =
            std::string(c.entry) == "LenB" || std::string(c.entry) == "DefineEncoding";
        const std::string asked = std::string(c.entry) == "LenB"             ? kLenB
                                  : std::string(c.entry) == "DefineEncoding" ? kDefineEncoding
                                                                             : c.entry;
        const bool uses = !(std::string(c.entry) == "DefineEncoding" && m.encoder) &&
                          !(std::string(c.entry) == "VELKSetStringEncoding" && !m.encoder);
        if (uses) {
          EXPECT_GE(host_->lookupCount[asked], 1) << (method ? "method " : "entry ") << asked;
        }
        if (std::string(c.entry) == "VELKUnlockString" && in->locks > 0)
          host_->FindMutable(lastInput_)->locks = 0; // let the next round start clean
      }
    }
  }
}

// Without VELKLoadGlobalMethod both host-language methods are unavailable,
// and it is asked for again at each call.
TEST_F(ModuleTest, NoGlobalMethodLoaderAsksEachCall) {
  LoadModule();
  host_->withheld.insert("VELKLoadGlobalMethod");
  for (int i = 0; i < 3; ++i)
    Call("DecodeBase64", std::string("QUJD"));
  // Per call: LenB of data, LenB of the result for its zero byte, DefineEncoding.
  EXPECT_EQ(host_->lookupCount["VELKLoadGlobalMethod"], 3 * 3);
}

// VELKLoadGlobalMethod answering null for one declaration makes that method
// alone unavailable, asked for again next time.
TEST_F(ModuleTest, NullGlobalMethodAnswers) {
  LoadModule();
  host_->nullGlobalMethods.insert(kDefineEncoding);
  Call("EncodeBase64", std::string("ABC")); // LenB is found and kept
  for (const MethodInfo &m : AllMethods()) {
    if (m.encoder)
      continue;
    SCOPED_TRACE(m.name);
    host_->ClearLogs();
    const Outcome out = Call(m.name, std::string("QUJD"));
    EXPECT_EQ(out.label, "result");
    EXPECT_FALSE(out.encoding.has_value());
    const auto *result = host_->Find(out.handle);
    ASSERT_NE(result, nullptr) << "the result is no string of this host";
    EXPECT_EQ(result->holds, 1);
    EXPECT_EQ(host_->lookupCount[kDefineEncoding], 1);
    EXPECT_EQ(host_->lookupCount[kLenB], 0) << "LenB was found and kept";
  }
  host_->nullGlobalMethods = {kLenB};
  ModuleTest::TearDown();
  ModuleTest::SetUp();
  LoadModule();
  host_->nullGlobalMethods = {kLenB};
  for (const MethodInfo &m : AllMethods()) {
    SCOPED_TRACE(m.name);
    const Outcome out = Call(m.name, std::string("QUJD"));
    ASSERT_NE(out.handle, 0u);
    EXPECT_EQ(out.bytes, "") << "without LenB the length counts as 0";
    EXPECT_TRUE(Problems(out).empty()) << testing::PrintToString(Problems(out));
  }
  // Once per call, and once more in DecodeBase64 for its zero byte.
  EXPECT_EQ(host_->lookupCount[kLenB], 7);
}

// Null pointers and null builds: nothing is read or written through null, no
// null handle is unlocked or tagged, what was taken is given back, and the
// method returns null.
TEST_F(ModuleTest, NullPointersAndBuildsGiveNull) {
  struct Row {
    const char *what;
    void (*arrange)(ReferenceHost &);
  };
  const Row rows[] = {
      {"StringGetCString(data) null", [](ReferenceHost &h) { h.nullCStringLabels = {"data"}; }},
      {"StringGetCString(result) null", [](ReferenceHost &h) { h.nullCStringLabels = {"result"}; }},
      {"VELKBuildString null", [](ReferenceHost &h) { h.nullBuild = true; }},
      {"StringGetCString withheld", [](ReferenceHost &h) { h.withheld = {"StringGetCString"}; }},
      {"VELKBuildString withheld", [](ReferenceHost &h) { h.withheld = {"VELKBuildString"}; }},
  };
  for (const Row &r : rows) {
    for (const MethodInfo &m : AllMethods()) {
      SCOPED_TRACE(std::string(r.what) + ", " + m.name);
      ModuleTest::TearDown();
      ModuleTest::SetUp();
      LoadModule();
      r.arrange(*host_);
      const Outcome out = Call(m.name, std::string("QUJD"));
      EXPECT_EQ(out.handle, 0u);
      EXPECT_TRUE(Problems(out).empty()) << testing::PrintToString(Problems(out));
      for (const std::string &call : host_->calls) {
        if (call.rfind("VELKBuildString(null, ", 0) != 0) {
          EXPECT_EQ(call.find("null"), std::string::npos) << call;
        }
      }
    }
  }
}

// Null pointers with nothing to read or write through them are no failure.
TEST_F(ModuleTest, NullPointersForEmptyStringsAreFine) {
  LoadModule();
  host_->nullCStringLabels = {"data", "result"};
  for (const MethodInfo &m : AllMethods()) {
    SCOPED_TRACE(m.name);
    const Outcome out = Call(m.name, std::string());
    EXPECT_NE(out.handle, 0u);
    EXPECT_EQ(out.bytes, "");
    EXPECT_TRUE(Problems(out).empty()) << testing::PrintToString(Problems(out));
  }
}

// A length at or beyond 2^31 (or negative) is outside the module's range:
// nothing is read, nothing built, data unlocked, null returned. The string
// holds 4 real bytes against a guard page, so any read past them faults.
TEST_F(ModuleTest, LengthsBeyondRangeGiveNull) {
  LoadModule();
  const int64_t lengths[] = {
      int64_t{1} << 31, (int64_t{1} << 31) + 5, int64_t{1} << 40, INT64_MAX, -1, INT64_MIN};
  for (const MethodInfo &m : AllMethods()) {
    for (int64_t length : lengths) {
      SCOPED_TRACE(std::string(m.name) + " LenB " + std::to_string(length));
      host_->ClearLogs();
      const Outcome out = Call(m.name, std::string("QUJD"), std::nullopt, "data", length);
      EXPECT_EQ(out.handle, 0u);
      for (const std::string &call : host_->calls)
        EXPECT_EQ(call.rfind("VELKBuildString", 0), std::string::npos) << call;
      EXPECT_TRUE(Problems(out).empty()) << testing::PrintToString(Problems(out));
    }
  }
}

// EncodeBase64 sizes from n alone, so a result that would need 2^31 bytes
// or more is refused before anything is read or built.
TEST_F(ModuleTest, Base64ResultBeyondRangeGivesNull) {
  LoadModule();
  struct Row {
    int64_t n;
    int64_t lineWrap;
  };
  // 1,610,612,734 bytes give 2^31 + 4 characters unbroken; with 76-column
  // lines 1,569,314,974 bytes are the first that no longer fit.
  const Row rows[] = {{1610612734, 0}, {1569314974, 76}, {2147483647, 0}, {2147483647, 4}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.n);
    host_->ClearLogs();
    const Outcome out = Call("EncodeBase64", std::string("QUJD"), Word(r.lineWrap), "data", r.n);
    EXPECT_EQ(out.handle, 0u);
    EXPECT_TRUE(Problems(out).empty()) << testing::PrintToString(Problems(out));
  }
}

// The encoders whose size needs a pass over the input: a real input of
// 1,500,000,000 zero bytes, each escaped to three characters, needs about
// 4.5e9 bytes. That is refused: nothing is built and null comes back. (A
// count kept in 32 bits would wrap to a few hundred megabytes and the write
// pass would run far past the result.) Native builds only: an emulated
// module would take minutes over the input.
TEST_F(ModuleTest, EncodedResultsBeyondRangeGiveNull) {
  if (refhost::RunsEmulated(ModulePath()))
    GTEST_SKIP() << "scans 716 MB: native builds only";
  LoadModule();
  host_->logging = false;
  const size_t n = 1500000000;
  for (const char *method : {"EncodeQuotedPrintable", "EncodeURLComponent"}) {
    SCOPED_TRACE(method);
    const Word data = host_->NewZeroString(n);
    const Word result = host_->CallFunction(*host_->FindMethod(method), {data});
    EXPECT_EQ(result, 0u);
    const ReferenceHost::String *in = host_->Find(data);
    ASSERT_TRUE(in != nullptr);
    EXPECT_EQ(in->locks, 0) << "data is unlocked";
    EXPECT_TRUE(host_->faults.empty()) << testing::PrintToString(host_->faults);
    host_->Release(data);
  }
}

// Whether the module under test runs emulated: a Windows DLL, or a macOS
// dylib with no slice for this machine.
bool Emulated() {
  return refhost::RunsEmulated(ModulePath());
}

// The largest input that a method serves is 2^31 - 1 bytes: such an input
// (zero pages, which DecodeBase64 reads whole and finds no character in) is
// served, not refused, and decodes to an empty result.
TEST_F(ModuleTest, InputOfTheLargestSizeIsServed) {
  if (Emulated())
    GTEST_SKIP() << "reads 2 GB: native builds only";
  LoadModule();
  host_->logging = false;
  const Word data = host_->NewZeroString(0x7FFFFFFF);
  const Word result = host_->CallFunction(*host_->FindMethod("DecodeBase64"), {data, 0});
  EXPECT_NE(result, 0u) << "2^31 - 1 bytes are within range";
  if (result != 0) {
    EXPECT_EQ(host_->Bytes(result), "");
    host_->Release(result);
  }
  EXPECT_TRUE(host_->faults.empty()) << testing::PrintToString(host_->faults);
  host_->Release(data);
}

// The largest result is 2^31 - 1 bytes as well: DecodeURLComponent copies an
// input of 2^31 - 1 zero bytes, none of them an escape, into a result of that
// size, which is built and filled, not refused. DefineEncoding is withheld,
// so that the result is not copied once more.
TEST_F(ModuleTest, ResultOfTheLargestSizeIsBuilt) {
  if (Emulated())
    GTEST_SKIP() << "writes 2 GB: native builds only";
  LoadModule();
  host_->logging = false;
  host_->withheld.insert("DefineEncoding");
  const Word data = host_->NewZeroString(0x7FFFFFFF);
  const Word result = host_->CallFunction(*host_->FindMethod("DecodeURLComponent"), {data, 0});
  ASSERT_NE(result, 0u) << "a result of 2^31 - 1 bytes is within range";
  const ReferenceHost::String *s = host_->Find(result);
  ASSERT_TRUE(s != nullptr);
  EXPECT_EQ(s->length, 0x7FFFFFFF);
  const uint8_t *bytes = s->block.host;
  EXPECT_TRUE(std::all_of(bytes, bytes + s->length, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(host_->faults.empty()) << testing::PrintToString(host_->faults);
  host_->Release(result);
  host_->Release(data);
}

// DecodeBase64 counts alphabet characters in 64 bits: more than 715,827,882
// of them (where 3 * count passes 2^31) decode in full. 715,827,884 "A"
// characters give 536,870,913 zero bytes. DefineEncoding is withheld, so that
// the result is not copied once more.
TEST_F(ModuleTest, Base64DecodesMoreThan715827882Characters) {
  if (Emulated())
    GTEST_SKIP() << "decodes 716 MB: native builds only";
  LoadModule();
  host_->logging = false;
  host_->withheld.insert("DefineEncoding");
  const size_t n = 715827884;
  const Word data = host_->NewZeroString(n);
  std::memset(host_->FindMutable(data)->block.host, 'A', n);
  const Word result = host_->CallFunction(*host_->FindMethod("DecodeBase64"), {data, 0});
  ASSERT_NE(result, 0u);
  const ReferenceHost::String *s = host_->Find(result);
  ASSERT_TRUE(s != nullptr);
  EXPECT_EQ(s->length, 536870913);
  const uint8_t *bytes = s->block.host;
  EXPECT_TRUE(std::all_of(bytes, bytes + s->length, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(host_->faults.empty()) << testing::PrintToString(host_->faults);
  host_->Release(result);
  host_->Release(data);
}

} // namespace
} // namespace velktest
