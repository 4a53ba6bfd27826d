// reference_host.cpp: the host runtime stand-in (strings, resolver, entries,
// registration, logs and balance checks).
#include "tools/reference_host/reference_host.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace refhost {

namespace {

// EntryId values index kHostEntryRows below, so the enum and the rows must have the same count.
static_assert(kEntryCount == kHostEntryCount, "an entry per row of the module's list");

// The digits are a minimum, filled with zeros: Hex(0x6A, 4) gives "0x006A", while a wider value
// keeps all its digits.
std::string Hex(uint64_t v, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

// Text of nothing but spaces gives an empty string. The casts are needed because isspace is
// undefined for negative char values.
std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
    ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
    --b;
  return std::string(s.substr(a, b - a));
}

// Splits "x As T" (either case of "as") into name and type.
bool SplitAs(std::string_view text, std::string *left, std::string *right) {
  // The word needs white space on both sides, so the "as" inside a name such as "base" does not
  // split it. The first match decides: "n As Integer" matches at the space after n and gives "n"
  // and "Integer".
  for (size_t i = 0; i + 4 <= text.size(); ++i) {
    if (std::isspace(static_cast<unsigned char>(text[i])) &&
        std::tolower(static_cast<unsigned char>(text[i + 1])) == 'a' &&
        std::tolower(static_cast<unsigned char>(text[i + 2])) == 's' &&
        std::isspace(static_cast<unsigned char>(text[i + 3]))) {
      *left = Trim(text.substr(0, i));
      *right = Trim(text.substr(i + 4));
      return !left->empty() && !right->empty();
    }
  }
  return false;
}

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

} // namespace

const char *EntryText(EntryId id) {
  return kHostEntryRows[static_cast<int>(id)].text;
}
bool EntryIsMethod(EntryId id) {
  return kHostEntryRows[static_cast<int>(id)].lookup == kLookupMethod;
}
const char *EntryName(EntryId id) {
  return kHostEntryRows[static_cast<int>(id)].name;
}

// Fills name, parameters and resultType as it goes, so after a false return the method may be half
// filled and must not be used. For "F(s As String, n As Integer = 5) As String" it gives F, two
// parameters, a default of "5" for n, and String.
bool ParseDeclaration(std::string_view text, RegisteredMethod *method) {
  const size_t open = text.find('(');
  // The last parenthesis closes the list, so a default may hold parentheses of its own. A comma
  // inside a default would still split it, as the loop below cuts at each comma.
  const size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return false;
  method->name = Trim(text.substr(0, open));
  if (method->name.empty())
    return false;
  method->parameters.clear();
  const std::string_view inner = text.substr(open + 1, close - open - 1);
  if (!Trim(inner).empty()) {
    size_t start = 0;
    for (;;) {
      const size_t comma = inner.find(',', start);
      std::string_view one = inner.substr(
          start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      Parameter p;
      // The default is cut off before the split at "As"; otherwise it would end up in the type.
      const size_t eq = one.find('=');
      if (eq != std::string_view::npos) {
        p.defaultValue = Trim(one.substr(eq + 1));
        one = one.substr(0, eq);
      }
      if (!SplitAs(one, &p.name, &p.type))
        return false;
      method->parameters.push_back(p);
      if (comma == std::string_view::npos)
        break;
      start = comma + 1;
    }
  }
  // SplitAs refuses an empty left side, so a placeholder x stands in for it: " As String" becomes
  // " x As String". Anything between the parenthesis and "As" joins the x, as in "x foo", and the
  // last comparison rejects it.
  std::string nothing;
  const std::string_view after = text.substr(close + 1);
  // The result: " As Type" after the parenthesis.
  if (!SplitAs(std::string(" x") + std::string(after), &nothing, &method->resultType))
    return false;
  return nothing == "x";
}

// The image is held by reference and must outlive the host, whose destructor still calls it.
ReferenceHost::ReferenceHost(ModuleImage &image) : image_(image) {
  image_.Attach(this);
}

// Frees the blocks of strings that are still recorded, whatever their holds and locks, then
// unbinds the image so that it keeps no pointer to a dead host.
ReferenceHost::~ReferenceHost() {
  for (auto &entry : strings_)
    if (entry.second.block.host != nullptr)
      image_.Release(entry.second.block);
  image_.Attach(nullptr);
}

// The module registers its methods by calling back into Entry during this call, which works
// because the constructor has already attached the host.
void ReferenceHost::Load() {
  image_.CallMain();
}

// The name must match in case too, and the first of two methods with the same name wins. The
// pointer leads into methods_, so a later registration can leave it dangling.
const RegisteredMethod *ReferenceHost::FindMethod(std::string_view name) const {
  for (const auto &m : methods_)
    if (m.name == name)
      return &m;
  return nullptr;
}

// The mutex is recursive because Entry holds it while the entry members call Label, Find and
// AddString, which lock it again.
std::unique_lock<std::recursive_mutex> ReferenceHost::Guard() const {
  return std::unique_lock<std::recursive_mutex>(mutex_);
}

// Handles step by 0x10 and are not reused, so a handle kept after its string was dropped is
// reported as unknown instead of naming a newer string. A handle is no address of the bytes; those
// are reached through the block.
Word ReferenceHost::AddString(String s) {
  const auto lock = Guard();
  const Word handle = nextString_;
  nextString_ += 0x10;
  // Handles only grow, so every string goes in at the end.
  strings_.emplace_hint(strings_.end(), handle, std::move(s));
  return handle;
}

void ReferenceHost::Drop(std::map<Word, String>::iterator it) {
  image_.Release(it->second.block);
  strings_.erase(it);
}

// The block is exactly as long as the bytes, with no zero behind them. With the end placement, a
// module that looks for a terminator therefore runs into the unreadable page.
Word ReferenceHost::NewString(std::string_view bytes, std::string label,
                              std::optional<uint32_t> encoding) {
  String s;
  s.label = std::move(label);
  // Each ends against an unreadable page, or starts after one.
  s.placement = inputsAfterGuard ? Placement::kFlushStart : Placement::kFlushEnd;
  s.block = image_.Allocate(bytes.size(), s.placement);
  // An empty view may have a null data pointer, which memcpy must not be given.
  if (!bytes.empty())
    std::memcpy(s.block.host, bytes.data(), bytes.size());
  s.length = static_cast<int64_t>(bytes.size());
  s.encoding = encoding;
  s.holds = 1;
  return AddString(std::move(s));
}

Word ReferenceHost::NewZeroString(size_t length, std::string label) {
  String s;
  s.label = std::move(label);
  s.placement = inputsAfterGuard ? Placement::kFlushStart : Placement::kFlushEnd;
  s.block = image_.Allocate(length, s.placement);
  s.length = static_cast<int64_t>(length);
  s.holds = 1;
  return AddString(std::move(s));
}

// Goes by the length and not by a terminator, so zero bytes inside the string are kept. An unknown
// handle gives the same empty result as an empty string.
std::string ReferenceHost::Bytes(Word handle) const {
  const auto lock = Guard();
  const String *s = Find(handle);
  if (s == nullptr || s->length == 0)
    return std::string();
  return std::string(reinterpret_cast<const char *>(s->block.host), static_cast<size_t>(s->length));
}

const ReferenceHost::String *ReferenceHost::Find(Word handle) const {
  return Lookup(handle);
}

ReferenceHost::String *ReferenceHost::FindMutable(Word handle) {
  return Lookup(handle);
}

// The lock ends on return, but the pointer stays good until the string is dropped, since inserting
// into a std::map does not move its other elements.
ReferenceHost::String *ReferenceHost::Lookup(Word handle) const {
  const auto lock = Guard();
  auto it = strings_.find(handle);
  return it == strings_.end() ? nullptr : const_cast<String *>(&it->second);
}

// A string goes once it has neither holds nor locks. With one hold and one lock, the hold falls to
// 0 but the record stays, so Problems can still report the lock.
void ReferenceHost::Release(Word handle) {
  const auto lock = Guard();
  auto it = strings_.find(handle);
  if (it == strings_.end())
    return;
  if (it->second.holds > 0)
    --it->second.holds;
  if (it->second.holds == 0 && it->second.locks == 0)
    Drop(it);
}

// Encodings count from a range of their own, so an encoding passed where a string belongs is not
// found among the strings.
Word ReferenceHost::NewEncoding(std::string name) {
  const auto lock = Guard();
  const Word object = nextEncoding_;
  nextEncoding_ += 0x10;
  encodings_[object] = std::move(name);
  return object;
}

std::string ReferenceHost::EncodingName(Word object) const {
  const auto lock = Guard();
  if (object == 0)
    return "nil";
  auto it = encodings_.find(object);
  return it == encodings_.end() ? Hex(object, 1) : it->second;
}

std::string ReferenceHost::Label(Word handle) const {
  if (handle == 0)
    return "null";
  const String *s = Find(handle);
  return s == nullptr ? Hex(handle, 1) : s->label;
}

// Records the trouble without stopping the call; what the entry then answers is up to its member.
void ReferenceHost::Fault(std::string what) {
  faults.push_back(std::move(what));
}

// Faults go with the logs, so a later Problems call starts without them. Strings, methods and
// declared versions stay.
void ReferenceHost::ClearLogs() {
  const auto lock = Guard();
  calls.clear();
  lookups.clear();
  lookupCount.clear();
  faults.clear();
}

// The question is logged before the withheld check, so a lookup of a withheld name still shows up
// and is counted. A host-language method is not answered here even when its declaration is asked
// for; that goes through VELKLoadGlobalMethod.
Word ReferenceHost::Resolve(const std::string &name) {
  const auto lock = Guard();
  if (logging) {
    lookups.push_back(name);
    ++lookupCount[name];
  }
  if (withheld.count(name))
    return 0;
  for (int i = 0; i < kEntryCount; ++i) {
    const EntryId id = static_cast<EntryId>(i);
    if (!EntryIsMethod(id) && name == EntryText(id))
      return image_.EntryAddress(id);
  }
  return 0;
}

// The second declared parameter chooses the shape: Integer goes as a number, any other type as an
// object. The arguments are not checked against the declaration; Invoke does that before it calls
// this.
Word ReferenceHost::CallFunction(const RegisteredMethod &method, const std::vector<Word> &args) {
  MethodShape shape = MethodShape::kDataOnly;
  if (method.parameters.size() > 1)
    shape = IEquals(method.parameters[1].type, "Integer") ? MethodShape::kWithInteger
                                                          : MethodShape::kWithObject;
  return image_.CallMethod(method.function, shape, args);
}

// Checks and converts the arguments before the module is entered, so a failed call has run none of
// its code.
std::optional<Word> ReferenceHost::Invoke(std::string_view name,
                                          std::vector<std::optional<Argument>> args,
                                          std::string *error) {
  auto fail = [&](std::string what) -> std::optional<Word> {
    if (error != nullptr)
      *error = std::move(what);
    return std::nullopt;
  };
  const RegisteredMethod *method = FindMethod(name);
  if (method == nullptr)
    return fail("unknown method " + std::string(name));
  if (args.size() > method->parameters.size())
    return fail(std::string(name) + " takes " + std::to_string(method->parameters.size()) +
                " arguments");
  // Arguments left off the end become empty slots, which take their defaults just as a gap in the
  // middle does.
  args.resize(method->parameters.size());
  std::vector<Word> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const Parameter &p = method->parameters[i];
    Argument::Kind kind;
    if (IEquals(p.type, "String"))
      kind = Argument::kString;
    else if (IEquals(p.type, "Integer"))
      kind = Argument::kInteger;
    else if (IEquals(p.type, "TextEncoding"))
      kind = Argument::kEncoding;
    else
      return fail("parameter " + p.name + " has unknown type " + p.type);
    if (!args[i].has_value()) {
      if (!p.defaultValue.has_value())
        return fail("parameter " + p.name + " has no default");
      const std::string &d = *p.defaultValue;
      if (kind == Argument::kInteger) {
        char *end = nullptr;
        // The whole text must be the number: "76" passes, while "7x" stops at the x and an empty
        // text leaves end at its start, and both are refused.
        const long long v = std::strtoll(d.c_str(), &end, 10);
        if (end == d.c_str() || *end != '\0')
          return fail("default of " + p.name + " is no integer: " + d);
        args[i] = Argument::Integer(v);
      } else if (kind == Argument::kEncoding && IEquals(d, "nil")) {
        args[i] = Argument::Encoding(0);
      } else {
        // A String default ends up here whatever its text, so a string argument has to be given by
        // the caller.
        return fail("default of " + p.name + " cannot be used: " + d);
      }
    }
    if (args[i]->kind != kind)
      return fail("parameter " + p.name + " takes a " + p.type);
    words.push_back(args[i]->value);
  }
  return CallFunction(*method, words);
}

// The lock is held while the member runs, so entries called from several threads are served one
// after another.
Word ReferenceHost::Entry(EntryId id, const Word *a) {
  // One member per entry, in the order of the list.
  using Member = Word (ReferenceHost::*)(const Word *);
  static constexpr Member kMembers[] = {
#define VELK_REFHOST_MEMBER(Name, lookup, text, Ret, Params, Args) &ReferenceHost::Host##Name,
      VELK_HOST_ENTRIES(VELK_REFHOST_MEMBER)
#undef VELK_REFHOST_MEMBER
  };
  static_assert(sizeof kMembers / sizeof kMembers[0] == kEntryCount, "a member per entry");
  const auto lock = Guard();
  const int index = static_cast<int>(id);
  // The check comes before the table is indexed, so an id outside the list becomes a fault and an
  // answer of 0.
  if (index < 0 || index >= kEntryCount) {
    Fault("unknown entry");
    return 0;
  }
  return (this->*kMembers[index])(a);
}

Word ReferenceHost::HostRegisterPluginVersion(const Word *a) {
  const int32_t version = static_cast<int32_t>(a[0]);
  Log([&] { return std::string("RegisterPluginVersion(") + std::to_string(version) + ")"; });
  versionsDeclared.push_back(version);
  return 0;
}

// Reads a 48-byte record: the function at offset 0, the declaration's address at 16, two 32-bit
// values at 24 and 28, and 64-bit words at 8, 32 and 40. A method is added after its declaration
// has parsed, so a malformed one cannot be found by name.
Word ReferenceHost::HostPluginRegisterMethod(const Word *a) {
  RegisteredMethod m;
  m.record = a[0];
  uint8_t raw[48];
  if (a[0] == 0 || !image_.Read(a[0], raw, sizeof raw)) {
    Fault("PluginRegisterMethod: record not readable");
    return 0;
  }
  // Puts a little-endian word together from its highest byte down: the bytes 10 20 followed by six
  // zeros give 0x2010.
  auto word64 = [&](int at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
      v = (v << 8) | raw[at + i];
    return v;
  };
  m.function = word64(0);
  m.word8 = word64(8);
  const Word text = word64(16);
  // In a little-endian word the low half is the value at offset 24 and the high half the one at
  // 28: 0x0000000200000001 gives 1 and 2.
  m.word24 = static_cast<int32_t>(word64(24) & 0xFFFFFFFFu);
  m.word28 = static_cast<int32_t>(word64(24) >> 32);
  m.word32 = word64(32);
  m.word40 = word64(40);
  // Read one byte at a time because the length is unknown, and a larger read could pass the
  // terminator into unreadable memory. The size limit ends the loop when no terminator comes.
  for (Word at = text;; ++at) {
    char c = 0;
    if (!image_.Read(at, &c, 1) || m.declaration.size() > 4096) {
      Fault("PluginRegisterMethod: declaration not readable");
      return 0;
    }
    if (c == 0)
      break;
    m.declaration.push_back(c);
  }
  Log([&] { return std::string("PluginRegisterMethod(") + m.declaration + ")"; });
  if (!ParseDeclaration(m.declaration, &m)) {
    Fault("PluginRegisterMethod: malformed declaration " + m.declaration);
    return 0;
  }
  methods_.push_back(std::move(m));
  return 0;
}

// Answers the address as the module sees it, which need not be the host's own pointer. The null
// hook goes by label, so it covers all strings that share one.
Word ReferenceHost::HostStringGetCString(const Word *a) {
  Log([&] { return std::string("StringGetCString(") + Label(a[0]) + ")"; });
  String *s = FindMutable(a[0]);
  if (s == nullptr) {
    Fault("StringGetCString: unknown handle " + Hex(a[0], 1));
    return 0;
  }
  if (nullCStringLabels.count(s->label))
    return 0;
  return s->block.address;
}

// Makes a string with one hold, which the module has until it hands the string on or gives the
// hold up. Without source bytes the content stays poison for the module to fill in.
Word ReferenceHost::HostVELKBuildString(const Word *a) {
  const int32_t length = static_cast<int32_t>(a[1]);
  Log([&] {
    return std::string("VELKBuildString(") + (a[0] == 0 ? "null" : "bytes") + ", " +
           std::to_string(length) + ")";
  });
  if (length < 0) {
    Fault("VELKBuildString: negative length");
    return 0;
  }
  if (nullBuild)
    return 0;
  String s;
  s.label = "result";
  s.built = true;
  s.length = length;
  s.holds = 1;
  // A length of 5 takes 5 + 1 + 16 = 22 bytes: the content, the writable byte behind it and the
  // guards. Widening to size_t before adding 1 keeps the largest int32_t length from overflowing.
  const size_t guards = exactBuilds ? 0 : kGuardBytes;
  const size_t total = static_cast<size_t>(length) + 1 + guards;
  s.block = image_.Allocate(total, Placement::kAnywhere);
  // The poison also covers the byte behind the content, so a byte the module forgot to write shows
  // as poison and not as a harmless zero.
  std::memset(s.block.host, poison, static_cast<size_t>(length) + 1);
  std::memset(s.block.host + length + 1, kGuardByte, guards);
  s.guarded = guards != 0;
  // Unreadable source bytes are a fault, yet the string is still made and returned.
  if (a[0] != 0 && length > 0 && !image_.Read(a[0], s.block.host, length))
    Fault("VELKBuildString: bytes not readable");
  ++builtCount_;
  lastBuilt = AddString(std::move(s));
  return lastBuilt;
}

Word ReferenceHost::HostVELKLockString(const Word *a) {
  Log([&] { return std::string("VELKLockString(") + Label(a[0]) + ")"; });
  if (String *s = FindMutable(a[0]))
    ++s->locks;
  else
    Fault("VELKLockString: unknown handle " + Hex(a[0], 1));
  return 0;
}

// Takes back a lock first and, when there is none, a hold. A new built string that is locked once
// can be unlocked twice, the second time giving up its hold; a third unlock is a fault. The record
// and its bytes stay even at zero, so Problems can still check the guards.
Word ReferenceHost::HostVELKUnlockString(const Word *a) {
  Log([&] { return std::string("VELKUnlockString(") + Label(a[0]) + ")"; });
  String *s = FindMutable(a[0]);
  if (s == nullptr)
    Fault("VELKUnlockString: unknown handle " + Hex(a[0], 1));
  else if (s->locks > 0)
    --s->locks;
  else if (s->holds > 0)
    --s->holds;
  else
    Fault("VELKUnlockString: " + s->label + " is neither locked nor held");
  return 0;
}

// Changes the tag alone; the bytes are not converted.
Word ReferenceHost::HostVELKSetStringEncoding(const Word *a) {
  const uint32_t code = static_cast<uint32_t>(a[1]);
  Log([&] {
    return std::string("VELKSetStringEncoding(") + Label(a[0]) + ", " + Hex(code, 4) + ")";
  });
  if (String *s = FindMutable(a[0]))
    s->encoding = code;
  else
    Fault("VELKSetStringEncoding: unknown handle " + Hex(a[0], 1));
  return 0;
}

// Finds a method by its full declaration, compared exactly, so a difference in spacing or case
// gives 0. A null text pointer skips the loop and counts as an empty declaration.
Word ReferenceHost::HostVELKLoadGlobalMethod(const Word *a) {
  std::string text;
  for (Word at = a[1]; at != 0; ++at) {
    char c = 0;
    if (!image_.Read(at, &c, 1) || text.size() > 4096) {
      Fault("VELKLoadGlobalMethod: declaration not readable");
      return 0;
    }
    if (c == 0)
      break;
    text.push_back(c);
  }
  const std::string line = "VELKLoadGlobalMethod(" + Label(a[0]) + ", " + text + ")";
  if (logging) {
    // The log line names the target as well, but the count is kept under the declaration alone.
    lookups.push_back(line);
    ++lookupCount[text];
  }
  if (a[0] != 0)
    Fault("VELKLoadGlobalMethod: target is not null");
  if (nullGlobalMethods.count(text))
    return 0;
  for (int i = 0; i < kEntryCount; ++i) {
    const EntryId m = static_cast<EntryId>(i);
    // Withholding goes by the entry's plain name here, while nullGlobalMethods above holds full
    // declarations.
    if (EntryIsMethod(m) && text == EntryText(m))
      return withheld.count(EntryName(m)) ? 0 : image_.EntryAddress(m);
  }
  return 0;
}

Word ReferenceHost::HostLenB(const Word *a) {
  Log([&] { return std::string("LenB(") + Label(a[0]) + ")"; });
  const String *s = Find(a[0]);
  if (s == nullptr) {
    Fault("LenB: unknown handle " + Hex(a[0], 1));
    return 0;
  }
  // A length set on the string itself wins over the skew, which touches built strings alone: a
  // built string of 10 bytes with a skew of -3 reports 7, and its real length stays 10.
  if (s->reportedLength)
    return static_cast<Word>(*s->reportedLength);
  return static_cast<Word>(s->length + (s->built ? builtLengthSkew : 0));
}

// Answers a new string with its own copy of the bytes, a zero behind them and one hold; the source
// keeps its handle, holds and encoding. The copy does not count as built, so the length skew and
// the guard check pass it by.
Word ReferenceHost::HostDefineEncoding(const Word *a) {
  Log([&] {
    return std::string("DefineEncoding(") + Label(a[0]) + ", " + EncodingName(a[1]) + ")";
  });
  const String *s = Find(a[0]);
  if (s == nullptr) {
    Fault("DefineEncoding: unknown handle " + Hex(a[0], 1));
    return 0;
  }
  String d;
  d.label = "defined";
  d.length = s->length;
  d.block = image_.Allocate(static_cast<size_t>(s->length) + 1, Placement::kAnywhere);
  std::memcpy(d.block.host, s->block.host, static_cast<size_t>(s->length));
  d.block.host[d.length] = 0;
  d.encodingObject = a[1];
  d.holds = 1;
  return AddString(std::move(d));
}

// Starts from the faults so far, then checks each string still recorded. One in owned must have
// exactly one hold and the others none, so a result left out of owned is reported as having 1 hold
// where 0 were expected. Strings already dropped are not looked at.
std::vector<std::string> ReferenceHost::Problems(const std::set<Word> &owned) const {
  const auto lock = Guard();
  std::vector<std::string> out = faults;
  for (const auto &[handle, s] : strings_) {
    if (s.locks != 0)
      out.push_back(s.label + " is still locked (" + std::to_string(s.locks) + ")");
    const int expected = owned.count(handle) ? 1 : 0;
    if (s.holds != expected)
      out.push_back(s.label + " has " + std::to_string(s.holds) + " holds, expected " +
                    std::to_string(expected));
    if (s.built && s.guarded) {
      // The guards start at length + 1, as the module may write the byte at length. One damaged
      // byte is enough, so each string is reported at most once here.
      for (size_t i = 0; i < kGuardBytes; ++i)
        if (s.block.host[s.length + 1 + i] != kGuardByte) {
          out.push_back(s.label + ": guard bytes behind the result were written");
          break;
        }
    }
  }
  return out;
}

} // namespace refhost
