// lean_host.cpp: the benchmarks' lean host (strings, entries, resolver,
// registration).
#include "bench/lean_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// A host string: the record that its handle points at.
struct VELKStringOpaque {
  uint8_t *bytes;            // length bytes, then the writable byte behind
  int64_t length;            // what LenB answers
  int64_t room;              // bytes that bytes holds, the byte behind included
  VELKObject encodingObject; // what DefineEncoding gave it
  VELKEncodingCode encoding; // its tag, 0 for none
  int32_t locks;
  int32_t holds;
  VELKStringOpaque *next; // on the free list
};

namespace velkbench::lean {

namespace {

using Record = VELKStringOpaque;

struct State {
  Record *free = nullptr; // strings let go, their memory kept
  int64_t live = 0;
  int64_t faults = 0;
  int64_t allocations = 0;
  std::vector<refhost::RegisteredMethod> methods;
};

State gState;

// Memory of at least size bytes, aligned as a cache line (a host's heap
// gives some alignment; this one gives the same in every run).
uint8_t *Memory(int64_t size) {
  const size_t rounded = (static_cast<size_t>(size) + 63) / 64 * 64;
  auto *memory = static_cast<uint8_t *>(std::aligned_alloc(64, rounded));
  if (memory == nullptr) {
    std::fprintf(stderr, "the lean host has no memory for a string of %lld bytes\n",
                 static_cast<long long>(size));
    std::exit(1);
  }
  return memory;
}

// A string of length bytes (and the byte behind), held once: from the free
// list, its memory grown only when it has too little room.
Record *Take(int64_t length) {
  Record *s = gState.free;
  if (s != nullptr) {
    gState.free = s->next;
  } else {
    s = new Record{};
    ++gState.allocations;
  }
  if (s->room < length + 1) {
    ++gState.allocations;
    std::free(s->bytes);
    s->room = length + 1;
    s->bytes = Memory(s->room);
  }
  s->length = length;
  s->encodingObject = nullptr;
  s->encoding = 0;
  s->locks = 0;
  s->holds = 1;
  ++gState.live;
  return s;
}

// Lets a string go once it is neither locked nor held.
void LetGoIfUnused(Record *s) {
  if (s->locks != 0 || s->holds != 0)
    return;
  s->next = gState.free;
  gState.free = s;
  --gState.live;
}

// The entries, one function per row of the host's list, each with that
// row's signature (the table below fails to compile when one is missing or
// differs).
namespace entries {

int32_t RegisterPluginVersion(int32_t) {
  return 0;
}

void VELKLockString(VELKString s) {
  ++s->locks;
}

void VELKUnlockString(VELKString s) {
  if (s->locks > 0) {
    --s->locks;
  } else if (s->holds > 0) {
    --s->holds;
  } else {
    ++gState.faults;
    return;
  }
  LetGoIfUnused(s);
}

char *StringGetCString(VELKString s) {
  return reinterpret_cast<char *>(s->bytes);
}

VELKString VELKBuildString(const char *bytes, int32_t length) {
  if (length < 0) {
    ++gState.faults;
    return nullptr;
  }
  Record *s = Take(length);
  if (bytes != nullptr && length > 0)
    std::memcpy(s->bytes, bytes, static_cast<size_t>(length));
  return s;
}

int32_t VELKSetStringEncoding(VELKString s, VELKEncodingCode code) {
  s->encoding = code;
  return 0;
}

void *VELKLoadGlobalMethod(VELKObject target, const char *declaration);

int32_t PluginRegisterMethod(const PluginMethodRecord *record) {
  refhost::RegisteredMethod m;
  m.record = reinterpret_cast<refhost::Word>(record);
  m.function = reinterpret_cast<refhost::Word>(record->function.plain);
  m.declaration = record->declaration;
  if (!refhost::ParseDeclaration(m.declaration, &m)) {
    ++gState.faults;
    return 0;
  }
  gState.methods.push_back(std::move(m));
  return 0;
}

int64_t LenB(VELKString s) {
  return s->length;
}

// The built string's memory goes to the result, the result's spare memory
// to the built string, which is left empty.
VELKString DefineEncoding(VELKString s, VELKObject encoding) {
  Record *d = Take(0);
  std::swap(d->bytes, s->bytes);
  std::swap(d->room, s->room);
  d->length = s->length;
  s->length = 0;
  d->bytes[d->length] = 0;
  d->encodingObject = encoding;
  return d;
}

} // namespace entries

struct EntryAddress {
  const char *text;
  HostLookup lookup;
  void *address;
};

const EntryAddress kEntryAddresses[] = {
#define VELK_LEAN_ENTRY(Name, lookup, text, Ret, Params, Args)                                     \
  {text, lookup, reinterpret_cast<void *>(static_cast<Name##Fn>(&entries::Name))},
    VELK_HOST_ENTRIES(VELK_LEAN_ENTRY)
#undef VELK_LEAN_ENTRY
};
static_assert(sizeof kEntryAddresses / sizeof kEntryAddresses[0] == kHostEntryCount,
              "an entry per row of the host's list");

// The address of a row found by its lookup text, entries or methods.
void *Find(const char *text, bool method) {
  for (const EntryAddress &e : kEntryAddresses)
    if ((e.lookup == kLookupMethod) == method && std::strcmp(e.text, text) == 0)
      return e.address;
  return nullptr;
}

void *entries::VELKLoadGlobalMethod(VELKObject target, const char *declaration) {
  if (target != nullptr || declaration == nullptr) {
    ++gState.faults;
    return nullptr;
  }
  return Find(declaration, true);
}

} // namespace

void *Resolve(const char *name) {
  return name == nullptr ? nullptr : Find(name, false);
}

bool LoadModule(const char *path, std::string *error) {
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char *why = dlerror();
    *error = std::string("cannot load ") + path + ": " + (why != nullptr ? why : "unknown error");
    return false;
  }
  const auto main = reinterpret_cast<VELKPluginMainFn>(dlsym(library, "VELKPluginMain"));
  if (main == nullptr) {
    *error = std::string(path) + " has no VELKPluginMain";
    return false;
  }
  main(&Resolve);
  return true;
}

const std::vector<refhost::RegisteredMethod> &Methods() {
  return gState.methods;
}

VELKString NewString(std::string_view bytes) {
  Record *s = Take(static_cast<int64_t>(bytes.size()));
  if (!bytes.empty())
    std::memcpy(s->bytes, bytes.data(), bytes.size());
  return s;
}

void Release(VELKString s) {
  if (s == nullptr)
    return;
  if (s->holds == 0) {
    ++gState.faults;
    return;
  }
  --s->holds;
  LetGoIfUnused(s);
}

std::string_view Bytes(VELKString s) {
  return {reinterpret_cast<const char *>(s->bytes), static_cast<size_t>(s->length)};
}

VELKEncodingCode Encoding(VELKString s) {
  return s->encoding;
}

VELKObject EncodingObject(VELKString s) {
  return s->encodingObject;
}

int64_t LiveStrings() {
  return gState.live;
}

int64_t Faults() {
  return gState.faults;
}

int64_t Allocations() {
  return gState.allocations;
}

} // namespace velkbench::lean
