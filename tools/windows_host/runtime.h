// runtime.h: what a C runtime would give the Windows test host, kept to what
// it uses: console output and input, the process heap behind operator new,
// the command line split into words, pages with a guard page behind them, a
// seeded random generator, and a handler that turns a fault into a FAIL line.
//
// Output goes out line by line through WriteFile, unbuffered beyond the line,
// so a line written before a crash is not lost.
#ifndef VELK_TOOLS_WINDOWS_HOST_RUNTIME_H
#define VELK_TOOLS_WINDOWS_HOST_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

namespace winhost {

// One line of text being put together, written to a handle by End().
class Line {
public:
  Line &Text(const char *text);
  Line &Bytes(const void *bytes, size_t count); // shown with \xNN escapes
  Line &Number(int64_t value);
  Line &Hex(uint64_t value);
  void End();      // standard output
  void EndError(); // standard error

private:
  void Put(char c);
  char text_[768];
  size_t size_ = 0;
};

// Writes raw bytes to standard output; false when the write fails.
bool WriteOutput(const void *bytes, size_t count);
// Reads all of standard input into memory from the heap; null on failure.
uint8_t *ReadInput(size_t *count);

// The words of the command line, the program's own name first.
int ArgumentCount();
const char *Argument(int index);
void SplitCommandLine();

// Equal NUL-terminated texts.
bool Equal(const char *a, const char *b);
// a begins with prefix.
bool StartsWith(const char *a, const char *prefix);

// Pages for count bytes between two no-access pages, the bytes ending where
// the one behind begins (so the first byte past them faults) or, atStart,
// starting where the one before ends (so the byte before them faults).
// Returns the first byte; Free takes the same pointer back with count and
// atStart.
uint8_t *GuardedBytes(size_t count, bool atStart = false);
void FreeGuardedBytes(uint8_t *bytes, size_t count, bool atStart = false);

// Whether End() writes to standard error instead of standard output.
extern bool gLinesToError;

// The name of the check group that runs, named in a fault's FAIL line.
extern const char *gCurrentGroup;
// Turns an access violation or other fault into a FAIL line and exit code 3.
void InstallFaultHandler();

// xorshift64*: the same sequence for the same seed on every machine.
struct Random {
  uint64_t state;
  uint64_t Next();
};

} // namespace winhost

#endif
