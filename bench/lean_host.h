// lean_host.h: the benchmarks' own host, which does only what a host must.
//
// A string handle is the address of its string's record, so an entry reaches
// a string in one load: no table, no hash, no lock. Every entry is a plain
// function that the resolver hands out as it is (built from the host's list
// of entries), so the module's calls into the host cost a call each and the
// few loads and stores of the service itself. What a host owes the module is
// kept: lock counts and holds that balance, strings built at exactly the size
// asked for with one writable byte behind them, the encoding tag, and
// DefineEncoding's string with the built string's bytes and a zero byte
// behind them.
//
// Strings that are let go go on a free list with their memory, and built
// strings are taken from it, so that in a benchmark loop no call allocates:
// only a string that needs more room than its record has takes new memory.
// DefineEncoding gives its result the built string's bytes by exchanging
// the two records' memory, with no copy; the built string is left empty, as
// nothing reads it before it is let go.
//
// The entries carry no context, so there is one lean host in a process,
// used from one thread.
#ifndef VELK_BENCH_LEAN_HOST_H
#define VELK_BENCH_LEAN_HOST_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_api.h"
#include "tools/reference_host/reference_host.h"

namespace velkbench::lean {

// Loads the module at path through the operating system's loader and calls
// its VELKPluginMain with this host's resolver; false with error set when
// that fails. Once per process.
bool LoadModule(const char *path, std::string *error);

// The methods that the module registered, in order.
const std::vector<refhost::RegisteredMethod> &Methods();

// The resolver that the module was given: a host entry's name to its
// function, or null.
void *Resolve(const char *name);

// A string that the caller holds once; Release gives the hold back.
VELKString NewString(std::string_view bytes);
void Release(VELKString s);

// What a string holds: its bytes, its tag (0 for none) and the TextEncoding
// that DefineEncoding gave it.
std::string_view Bytes(VELKString s);
VELKEncodingCode Encoding(VELKString s);
VELKObject EncodingObject(VELKString s);

// The strings that are neither let go nor on the free list, and the calls
// that broke the contract (an unlock of a string neither locked nor held, a
// negative length to build) since the host was loaded.
int64_t LiveStrings();
int64_t Faults();
// The records and blocks of memory that the host has allocated so far.
int64_t Allocations();

} // namespace velkbench::lean

#endif
