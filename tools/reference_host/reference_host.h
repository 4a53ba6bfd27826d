// reference_host.h: our stand-in for the host runtime.
//
// It keeps host strings (bytes, encoding tag, locks and holds, one writable
// byte behind every built string, guard bytes behind that), answers the
// resolver for every host entry and host-language method, reads registered
// method records and parses their declaration texts, and lets a caller invoke
// a registered method by name with defaults filled in. It logs every host
// call and every lookup in order and checks that locks and holds balance.
//
// The module runs in some address space: natively in ours, or inside a CPU
// emulator. A ModuleImage says how to reach it (call its functions, read its
// memory, place host strings where it can address them); the host itself
// deals only in 64-bit words, so the same host serves every image.
//
// Test hooks: withhold any entry by name, make VELKLoadGlobalMethod answer
// null for a declaration, make StringGetCString or VELKBuildString answer null,
// let a string's LenB (or that of every built string) report a length other
// than its real one, fill new strings with a chosen poison byte, build
// strings without guard bytes, place a caller's strings flush after an
// unreadable page instead of flush before one, and name the string built
// last.
#ifndef VELK_TOOLS_REFERENCE_HOST_H
#define VELK_TOOLS_REFERENCE_HOST_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_api.h"

namespace refhost {

// An address or handle as the module sees it.
using Word = uint64_t;

// The host's services, one per row of the module's list.
enum class EntryId : int {
#define VELK_REFHOST_ID(Name, lookup, text, Ret, Params, Args) Name,
  VELK_HOST_ENTRIES(VELK_REFHOST_ID)
#undef VELK_REFHOST_ID
      Count
};

constexpr int kEntryCount = static_cast<int>(EntryId::Count);

// The lookup text of an entry: its name, or a method's declaration.
const char *EntryText(EntryId id);
// Whether an entry is a host-language method (reached by VELKLoadGlobalMethod).
bool EntryIsMethod(EntryId id);
// The plain name of an entry (for a method, the name before its declaration).
const char *EntryName(EntryId id);

// Memory that both the host and the module can address.
struct Block {
  uint8_t *host = nullptr; // where the host reads and writes it
  Word address = 0;        // where the module sees it
  size_t size = 0;
};

class ReferenceHost;

// Where a block lies against memory that faults on access: nowhere in
// particular, ending where readable memory ends (a read past its last byte
// faults), or starting where readable memory starts (a read before its first
// byte faults). A guarded block starts as zero bytes.
enum class Placement { kAnywhere, kFlushEnd, kFlushStart };

// The three shapes of method function, by the type of the argument after data.
enum class MethodShape { kDataOnly, kWithInteger, kWithObject };

// One loaded instance of the module, and the way into its address space.
class ModuleImage {
public:
  virtual ~ModuleImage() = default;
  // Calls VELKPluginMain with the image's resolver.
  virtual void CallMain() = 0;
  // Calls a method function of the given shape with its arguments (one or
  // two words).
  virtual Word CallMethod(Word function, MethodShape shape, const std::vector<Word> &args) = 0;
  // The address at which the module calls an entry.
  virtual Word EntryAddress(EntryId id) = 0;
  // Copies bytes out of the module's memory (records, texts); false when the
  // range is not readable.
  virtual bool Read(Word address, void *into, size_t size) = 0;
  // Places size bytes where the module can reach them, as placement says.
  virtual Block Allocate(size_t size, Placement placement) = 0;
  virtual void Release(const Block &block) = 0;
  // Binds the image's entry addresses to a host.
  virtual void Attach(ReferenceHost *host) = 0;
  // What stopped a call into the module (an emulator's fault, a call that
  // never returned, a native crash where those are caught), each named once,
  // since they were last taken.
  virtual std::vector<std::string> TakeFaults() { return {}; }
};

// One parameter of a parsed declaration.
struct Parameter {
  std::string name;
  std::string type;                        // "String", "Integer", "TextEncoding" as written
  std::optional<std::string> defaultValue; // text after "=", if any
};

// A method as the host learnt it from a record.
struct RegisteredMethod {
  Word record = 0;
  Word function = 0;
  std::string declaration;
  std::string name;
  std::vector<Parameter> parameters;
  std::string resultType;
  // The record's other words, as read.
  uint64_t word8 = 0;
  int32_t word24 = 0;
  int32_t word28 = 0;
  uint64_t word32 = 0, word40 = 0;
};

// Parses "Name(p As Type = default, ...) As Type"; false if malformed.
bool ParseDeclaration(std::string_view text, RegisteredMethod *method);

// An argument of a call by name: a string, an integer or an encoding (nil is
// an encoding of 0).
struct Argument {
  enum Kind { kString, kInteger, kEncoding } kind;
  Word value;
  static Argument String(Word handle) { return {kString, handle}; }
  static Argument Integer(int64_t v) { return {kInteger, static_cast<Word>(v)}; }
  static Argument Encoding(Word object) { return {kEncoding, object}; }
};

class ReferenceHost {
public:
  // A host string.
  struct String {
    std::string label;
    Block block;                           // bytes, then (built strings) the byte behind and guards
    int64_t length = 0;                    // real byte count
    std::optional<int64_t> reportedLength; // what LenB answers, when set
    std::optional<uint32_t> encoding;      // the tag, if any
    Word encodingObject = 0;               // the TextEncoding that DefineEncoding gave it
    int locks = 0;
    int holds = 0;
    bool built = false;
    bool guarded = false;                       // guard bytes stand behind the byte behind
    Placement placement = Placement::kAnywhere; // against unreadable memory, or not
  };

  explicit ReferenceHost(ModuleImage &image);
  ~ReferenceHost();

  ReferenceHost(const ReferenceHost &) = delete;
  ReferenceHost &operator=(const ReferenceHost &) = delete;

  // Loading: calls VELKPluginMain; records what it registers.
  void Load();
  const std::vector<RegisteredMethod> &Methods() const { return methods_; }
  const RegisteredMethod *FindMethod(std::string_view name) const;
  std::vector<int32_t> versionsDeclared;

  // Strings that a caller owns: created with one hold, never built by the module.
  Word NewString(std::string_view bytes, std::string label = "data",
                 std::optional<uint32_t> encoding = std::nullopt);
  // A caller's string of length zero bytes, taken as the zero pages that
  // guarded memory starts as: nothing is copied, so even a string of
  // hundreds of megabytes costs little until it is read.
  Word NewZeroString(size_t length, std::string label = "data");
  // Bytes, length and tag of a string.
  std::string Bytes(Word handle) const;
  const String *Find(Word handle) const;
  String *FindMutable(Word handle);
  // Releases the caller's hold on a string (and its memory once unheld).
  void Release(Word handle);

  // TextEncoding objects (handles the module passes through unchanged).
  Word NewEncoding(std::string name);
  std::string EncodingName(Word object) const;

  // Calls a registered method by name; arguments left out take their
  // declared defaults. Returns the handle the method returned. Fails the
  // call (returns nullopt, error set) for an unknown method or bad argument.
  std::optional<Word> Invoke(std::string_view name, std::vector<std::optional<Argument>> args,
                             std::string *error = nullptr);

  // Calls a method function by its record, arguments as given.
  Word CallFunction(const RegisteredMethod &method, const std::vector<Word> &args);

  // The host entries, as the module calls them (arguments as words).
  Word Entry(EntryId id, const Word *args);
  // The resolver: a name to an entry address, or 0.
  Word Resolve(const std::string &name);

  // Test hooks.
  std::set<std::string> withheld;          // entry names the resolver does not know
  std::set<std::string> nullGlobalMethods; // declarations VELKLoadGlobalMethod refuses
  std::set<std::string> nullCStringLabels; // strings whose StringGetCString answers null
  bool nullBuild = false;                  // VELKBuildString answers null
  uint8_t poison = 0xA5;                   // fill of every new built string
  bool exactBuilds = false;                // built strings end at their byte behind
  int64_t builtLengthSkew = 0;             // LenB of a built string: its length plus this
  Word lastBuilt = 0;                      // the string that VELKBuildString made last
  bool logging = true;                     // keep the call and lookup logs
  bool inputsAfterGuard = false;           // a caller's new string starts where readable
                                           // memory starts, instead of ending where it ends

  // Logs, in order.
  std::vector<std::string> calls;   // host calls, lookups left out
  std::vector<std::string> lookups; // resolver and VELKLoadGlobalMethod questions
  std::map<std::string, int> lookupCount;
  void ClearLogs();

  // What does not balance: locks not given back, holds on strings that the
  // host does not own, unlocks without a hold, damaged guard bytes. `owned`
  // lists the strings that belong to the caller now (inputs, results).
  std::vector<std::string> Problems(const std::set<Word> &owned) const;

  // Every fault seen during calls (unlock without hold, unknown handle, ...).
  std::vector<std::string> faults;

private:
  // The entries' behaviour, one member per row of the list (HostLenB, ...),
  // each with its arguments as words; Entry takes the lock first.
#define VELK_REFHOST_DECLARE(Name, lookup, text, Ret, Params, Args) Word Host##Name(const Word *a);
  VELK_HOST_ENTRIES(VELK_REFHOST_DECLARE)
#undef VELK_REFHOST_DECLARE
  // Keeps the call log's line, made only when it is kept.
  template <class Line> void Log(Line line) {
    if (logging)
      calls.push_back(line());
  }
  Word AddString(String s);
  std::string Label(Word handle) const;
  void Fault(std::string what);
  // The lock.
  std::unique_lock<std::recursive_mutex> Guard() const;
  // Lets go of a string's memory and record.
  void Drop(std::map<Word, String>::iterator it);
  // The string of a handle, or null.
  String *Lookup(Word handle) const;

  ModuleImage &image_;
  mutable std::recursive_mutex mutex_;
  std::map<Word, String> strings_;
  std::map<Word, std::string> encodings_;
  std::vector<RegisteredMethod> methods_;
  Word nextString_ = 0x5100000000000010ull;
  Word nextEncoding_ = 0x6100000000000010ull;
  int builtCount_ = 0;
};

// The number of guard bytes behind the writable byte of a built string.
constexpr size_t kGuardBytes = 16;
constexpr uint8_t kGuardByte = 0xE7;

} // namespace refhost

#endif
