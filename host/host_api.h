// host_api.h: the host runtime as the module sees it.
//
// The host hands the module one resolver function; every other host service is
// looked up through it by name. This header declares the handle types and the
// signature of every host entry, host-language method and method function. It
// holds declarations only: which entries exist, under which names, is listed
// once, in VELK_HOST_ENTRIES below.
//
// Handles are pointers to distinct incomplete types, so a string handle and an
// object handle cannot be mixed up. The module never looks behind a handle.
#ifndef VELK_HOST_HOST_API_H
#define VELK_HOST_HOST_API_H

#include <stdint.h>

extern "C" {

// A reference to a host string: a counted run of bytes with an encoding tag.
// Null is no string.
typedef struct VELKStringOpaque *VELKString;

// A reference to a host object, here a TextEncoding. Null is nil.
typedef struct VELKObjectOpaque *VELKObject;

// A host number for a text encoding.
typedef uint32_t VELKEncodingCode;

// The encoding code of US-ASCII, the tag of every encoded result.
constexpr VELKEncodingCode kEncodingASCII = 0x0600;

// The plug-in SDK version that the module declares at load.
constexpr int32_t kPluginSDKVersion = 13;

// The three shapes of method function that the records name: an Integer
// argument is a 64-bit host integer, a TextEncoding an object handle.
typedef VELKString (*MethodWithIntegerFn)(VELKString data, int64_t integer);
typedef VELKString (*MethodWithEncodingFn)(VELKString data, VELKObject encoding);
typedef VELKString (*MethodPlainFn)(VELKString data);

// The address of a method function, in the shape that its declaration gives.
union PluginMethodFunction {
  MethodWithIntegerFn withInteger;
  MethodWithEncodingFn withEncoding;
  MethodPlainFn plain;
};

// The record by which one method is registered: 48 bytes, little-endian,
// pointers 64 bits wide. Only function and declaration differ between
// records; the other words hold the values that the module always writes.
struct PluginMethodRecord {
  PluginMethodFunction function; // 0: the method function
  uint64_t reserved8;            // 8: zero
  const char *declaration;       // 16: declaration text, ASCII, NUL-terminated
  int32_t kind;                  // 24: kMethodRecordKind
  int32_t reserved28;            // 28: zero
  uint64_t reserved32[2];        // 32: zero
};

constexpr int32_t kMethodRecordKind = 4;

static_assert(sizeof(void *) == 8, "records hold 64-bit pointers");
static_assert(sizeof(PluginMethodRecord) == 48, "a record is 48 bytes");
static_assert(__builtin_offsetof(PluginMethodRecord, function) == 0, "record layout");
static_assert(__builtin_offsetof(PluginMethodRecord, reserved8) == 8, "record layout");
static_assert(__builtin_offsetof(PluginMethodRecord, declaration) == 16, "record layout");
static_assert(__builtin_offsetof(PluginMethodRecord, kind) == 24, "record layout");
static_assert(__builtin_offsetof(PluginMethodRecord, reserved28) == 28, "record layout");
static_assert(__builtin_offsetof(PluginMethodRecord, reserved32) == 32, "record layout");

// The resolver: an entry name, NUL-terminated, to that entry's address or null.
typedef void *(*VELKResolver)(const char *name);

// How the module finds a row's service.
enum HostLookup : int {
  kLookupEntry,     // by name through the resolver, kept once found
  kLookupEntryOnce, // by name through the resolver at each use, never kept
  kLookupMethod,    // a host-language method, loaded by its declaration text
                    // through VELKLoadGlobalMethod, kept once found
};

// Every host entry and host-language method that the module reaches, listed
// once. Each row is X(Name, lookup, lookup text, result, parameters,
// arguments). Results that the module ignores are still declared, so that a
// host written from these types returns what it means to.
#define VELK_HOST_ENTRIES(X)                                                                       \
  /* Used once, at load: nothing to keep it for. */                                                \
  X(RegisterPluginVersion, kLookupEntryOnce, "RegisterPluginVersion", int32_t, (int32_t version),  \
    (version))                                                                                     \
  X(VELKLockString, kLookupEntry, "VELKLockString", void, (VELKString s), (s))                     \
  X(VELKUnlockString, kLookupEntry, "VELKUnlockString", void, (VELKString s), (s))                 \
  X(StringGetCString, kLookupEntry, "StringGetCString", char *, (VELKString s), (s))               \
  X(VELKBuildString, kLookupEntry, "VELKBuildString", VELKString,                                  \
    (const char *bytes, int32_t length), (bytes, length))                                          \
  X(VELKSetStringEncoding, kLookupEntry, "VELKSetStringEncoding", int32_t,                         \
    (VELKString s, VELKEncodingCode code), (s, code))                                              \
  X(VELKLoadGlobalMethod, kLookupEntry, "VELKLoadGlobalMethod", void *,                            \
    (VELKObject target, const char *declaration), (target, declaration))                           \
  X(PluginRegisterMethod, kLookupEntry, "PluginRegisterMethod", int32_t,                           \
    (const PluginMethodRecord *record), (record))                                                  \
  X(LenB, kLookupMethod, "LenB( s as string ) as integer", int64_t, (VELKString s), (s))           \
  X(DefineEncoding, kLookupMethod, "DefineEncoding( s as String, enc as TextEncoding ) as String", \
    VELKString, (VELKString s, VELKObject encoding), (s, encoding))

// One function-pointer type per row: VELKLockStringFn, LenBFn, ... (a type
// and a parameter list cannot be parenthesised).
// NOLINTBEGIN(bugprone-macro-parentheses)
#define VELK_DECLARE_ENTRY_TYPE(Name, lookup, text, Ret, Params, Args)                             \
  typedef Ret(*Name##Fn) Params;
VELK_HOST_ENTRIES(VELK_DECLARE_ENTRY_TYPE)
#undef VELK_DECLARE_ENTRY_TYPE
// NOLINTEND(bugprone-macro-parentheses)

// The module's export.
typedef void (*VELKPluginMainFn)(VELKResolver resolver);

} // extern "C"

// The rows as data: the name, how it is found and by which text (internal
// linkage: each unit that reads them has its own copy of a few words).
struct HostEntryRow {
  const char *name;
  HostLookup lookup;
  const char *text;
};

constexpr HostEntryRow kHostEntryRows[] = {
#define VELK_HOST_ENTRY_ROW(Name, lookup, text, Ret, Params, Args) {#Name, lookup, text},
    VELK_HOST_ENTRIES(VELK_HOST_ENTRY_ROW)
#undef VELK_HOST_ENTRY_ROW
};

constexpr int kHostEntryCount = sizeof kHostEntryRows / sizeof kHostEntryRows[0];

#endif
