// runtime.cpp: console, heap, command line, guarded pages and the fault
// handler of the Windows test host, on kernel32 alone.
//
// The compiler may turn loops into calls of memcpy, memset, memmove and
// memcmp; with no C runtime this file defines them, and tells the compiler
// not to turn their own loops back into calls of themselves.
#include "tools/windows_host/runtime.h"

#include <new>

#include "tools/windows_host/windows_api.h"

extern "C" {

// Supplies memory primitives, heap, console lines, command-line words and guarded pages to the
// rest of the test host. Failed allocations and caught faults end the same way: a Line naming
// gCurrentGroup is written and the process exits with code 3, so callers of operator new and
// GuardedBytes get no null to handle. Line gathers text in a fixed buffer and passes it to WriteTo
// when ended. SplitCommandLine must run before the arguments are read, and InstallFaultHandler
// before any code whose faults are to be reported.
__attribute__((no_builtin)) void *memcpy(void *to, const void *from, size_t count) {
  auto *d = static_cast<uint8_t *>(to);
  const auto *s = static_cast<const uint8_t *>(from);
  for (size_t i = 0; i < count; ++i)
    d[i] = s[i];
  return to;
}

__attribute__((no_builtin)) void *memmove(void *to, const void *from, size_t count) {
  auto *d = static_cast<uint8_t *>(to);
  const auto *s = static_cast<const uint8_t *>(from);
  if (d < s) {
    for (size_t i = 0; i < count; ++i)
      d[i] = s[i];
  } else {
    // Runs backwards when the target lies higher, so overlapping source bytes are read before they
    // are overwritten. Moving "abc" up by one copies c, b, a; forwards it would give "aaa".
    for (size_t i = count; i > 0; --i)
      d[i - 1] = s[i - 1];
  }
  return to;
}

__attribute__((no_builtin)) void *memset(void *to, int value, size_t count) {
  auto *d = static_cast<uint8_t *>(to);
  for (size_t i = 0; i < count; ++i)
    d[i] = static_cast<uint8_t>(value);
  return to;
}

// Bytes compare as unsigned, so 0x80 sorts above 0x7F; a count of zero is equal.
__attribute__((no_builtin)) int memcmp(const void *a, const void *b, size_t count) {
  const auto *x = static_cast<const uint8_t *>(a);
  const auto *y = static_cast<const uint8_t *>(b);
  for (size_t i = 0; i < count; ++i)
    if (x[i] != y[i])
      return x[i] < y[i] ? -1 : 1;
  return 0;
}

} // extern "C"

void *operator new(size_t size) {
  void *p = HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
  if (p == nullptr) {
    // Line keeps its text inside itself, so reporting needs no heap.
    winhost::Line().Text("FAIL ").Text(winhost::gCurrentGroup).Text(": out of memory").End();
    ExitProcess(3);
  }
  return p;
}

void operator delete(void *p) noexcept {
  if (p != nullptr)
    HeapFree(GetProcessHeap(), 0, p);
}

// The size is not needed, as the heap knows its own blocks.
void operator delete(void *p, size_t) noexcept {
  operator delete(p);
}

namespace winhost {

namespace {

constexpr size_t kPage = 0x1000;
constexpr int kMaxArguments = 32;

int gArgumentCount = 0;
const char *gArguments[kMaxArguments];

void WriteTo(uint32_t which, const void *bytes, size_t count) {
  void *handle = GetStdHandle(which);
  const auto *at = static_cast<const uint8_t *>(bytes);
  while (count > 0) {
    uint32_t written = 0;
    // WriteFile takes a 32-bit count, so larger output goes in chunks. A partial write moves on by
    // what was written, and zero written ends the loop, which would otherwise spin.
    const uint32_t chunk = count > 0x10000000u ? 0x10000000u : static_cast<uint32_t>(count);
    if (!WriteFile(handle, at, chunk, &written, nullptr) || written == 0)
      return;
    at += written;
    count -= written;
  }
}

// What the system tells a handler, as one FAIL line; the process then ends.
int32_t OnFault(win::ExceptionPointers *exception) {
  // Only codes whose top four bits are 0xC are reported. A breakpoint, 0x80000003, has 8 there and
  // goes on to the next handler.
  const win::ExceptionRecord *r = exception->record;
  // Breakpoints and debugger notices are not faults of the module.
  if ((r->code & 0xF0000000u) != 0xC0000000u)
    return win::kContinueSearch;
  Line line;
  line.Text("FAIL ").Text(gCurrentGroup).Text(": exception ").Hex(r->code).Text(" at code ");
  line.Hex(reinterpret_cast<uintptr_t>(r->address));
  // For an access violation the system gives the kind of access first (0 read, 1 write, 8 execute)
  // and then the address touched.
  if (r->code == win::kAccessViolation && r->parameterCount >= 2) {
    const uint64_t kind = r->parameters[0];
    line.Text(kind == 0 ? ", reading " : kind == 1 ? ", writing " : ", executing ");
    line.Hex(r->parameters[1]);
  }
  line.End();
  ExitProcess(3);
}

} // namespace

const char *gCurrentGroup = "start";
bool gLinesToError = false;

Line &Line::Text(const char *text) {
  while (*text != '\0')
    Put(*text++);
  return *this;
}

Line &Line::Bytes(const void *bytes, size_t count) {
  const auto *b = static_cast<const uint8_t *>(bytes);
  // One byte can take four characters, so the loop stops while a whole escape still fits. A
  // backslash is escaped too, as \x5C, which keeps it distinct from the start of an escape.
  for (size_t i = 0; i < count && size_ < sizeof text_ - 8; ++i) {
    if (b[i] >= 0x20 && b[i] < 0x7F && b[i] != '\\') {
      Put(static_cast<char>(b[i]));
    } else {
      Put('\\');
      Put('x');
      Put("0123456789ABCDEF"[b[i] >> 4]);
      Put("0123456789ABCDEF"[b[i] & 15]);
    }
  }
  return *this;
}

Line &Line::Number(int64_t value) {
  char digits[24];
  int n = 0;
  // Negated as unsigned because the lowest int64_t has no positive counterpart; this way it gives
  // 2^63.
  uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (value < 0)
    Put('-');
  while (n > 0)
    Put(digits[--n]);
  return *this;
}

Line &Line::Hex(uint64_t value) {
  Text("0x");
  int shift = 60;
  // Skips leading zero digits but stops at the last one, so 0 prints as 0x0 and 31 as 0x1F.
  while (shift > 0 && (value >> shift) == 0)
    shift -= 4;
  for (; shift >= 0; shift -= 4)
    Put("0123456789ABCDEF"[(value >> shift) & 15]);
  return *this;
}

// Drops what does not fit; the two bytes kept free leave room for the newline that End and
// EndError add unchecked.
void Line::Put(char c) {
  if (size_ < sizeof text_ - 2)
    text_[size_++] = c;
}

void Line::End() {
  text_[size_++] = '\n';
  WriteTo(gLinesToError ? win::kStdError : win::kStdOutput, text_, size_);
  size_ = 0;
}

void Line::EndError() {
  text_[size_++] = '\n';
  WriteTo(win::kStdError, text_, size_);
  size_ = 0;
}

bool WriteOutput(const void *bytes, size_t count) {
  void *handle = GetStdHandle(win::kStdOutput);
  const auto *at = static_cast<const uint8_t *>(bytes);
  while (count > 0) {
    uint32_t written = 0;
    const uint32_t chunk = count > 0x10000000u ? 0x10000000u : static_cast<uint32_t>(count);
    if (!WriteFile(handle, at, chunk, &written, nullptr) || written == 0)
      return false;
    at += written;
    count -= written;
  }
  return true;
}

uint8_t *ReadInput(size_t *count) {
  void *handle = GetStdHandle(win::kStdInput);
  size_t capacity = 1 << 16, size = 0;
  auto *bytes = static_cast<uint8_t *>(operator new(capacity));
  for (;;) {
    // Growing a full buffer first keeps room above zero; a read of zero bytes would look like the
    // end of input.
    if (size == capacity) {
      auto *grown = static_cast<uint8_t *>(operator new(2 * capacity));
      memcpy(grown, bytes, size);
      operator delete(bytes);
      bytes = grown;
      capacity *= 2;
    }
    uint32_t read = 0;
    const size_t room = capacity - size;
    if (!ReadFile(handle, bytes + size,
                  room > 0x10000000u ? 0x10000000u : static_cast<uint32_t>(room), &read, nullptr) ||
        read == 0)
      break; // end of input (a closed pipe reads as a failure)
    size += read;
  }
  *count = size;
  return bytes;
}

void SplitCommandLine() {
  // Words are split at spaces and tabs; double quotes group a word and are
  // dropped. The words are written into a copy of the line.
  const char *line = GetCommandLineA();
  size_t length = 0;
  while (line[length] != '\0')
    ++length;
  // Never freed, since gArguments points into it. The line's length plus one is enough: each
  // word's terminator takes the place of a separator or of the line's own end.
  char *copy = static_cast<char *>(operator new(length + 1));
  char *out = copy;
  const char *at = line;
  while (*at != '\0' && gArgumentCount < kMaxArguments) {
    while (*at == ' ' || *at == '\t')
      ++at;
    if (*at == '\0')
      break;
    gArguments[gArgumentCount++] = out;
    bool quoted = false;
    while (*at != '\0' && (quoted || (*at != ' ' && *at != '\t'))) {
      // Quotes may open inside a word: a"b c"d becomes ab cd, and "" alone gives an empty word. A
      // backslash has no special meaning.
      if (*at == '"')
        quoted = !quoted;
      else
        *out++ = *at;
      ++at;
    }
    *out++ = '\0';
  }
}

int ArgumentCount() {
  return gArgumentCount;
}

// An index past the last word gives an empty text, so callers can compare it directly.
const char *Argument(int index) {
  return index < gArgumentCount ? gArguments[index] : "";
}

bool Equal(const char *a, const char *b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// A text shorter than the prefix fails at its terminator, so nothing behind it is read.
bool StartsWith(const char *a, const char *prefix) {
  while (*prefix != '\0')
    if (*a++ != *prefix++)
      return false;
  return true;
}

// For 5 bytes, pages is 1 and the region three pages; the result is region + 0x2000 - 5, or region
// + 0x1000 with atStart. For 0 bytes only the two guard pages exist, and the result points at the
// second.
uint8_t *GuardedBytes(size_t count, bool atStart) {
  const size_t pages = (count + kPage - 1) / kPage;
  auto *region = static_cast<uint8_t *>(VirtualAlloc(
      nullptr, (pages + 2) * kPage, win::kMemReserve | win::kMemCommit, win::kPageReadWrite));
  if (region == nullptr) {
    Line().Text("FAIL ").Text(gCurrentGroup).Text(": VirtualAlloc failed").End();
    ExitProcess(3);
  }
  uint32_t old = 0;
  VirtualProtect(region, kPage, win::kPageNoAccess, &old);
  VirtualProtect(region + (pages + 1) * kPage, kPage, win::kPageNoAccess, &old);
  return atStart ? region + kPage : region + (pages + 1) * kPage - count;
}

void FreeGuardedBytes(uint8_t *bytes, size_t count, bool atStart) {
  const size_t pages = (count + kPage - 1) / kPage;
  // MEM_RELEASE wants the region's exact start and a size of 0, so this reverses the sum in
  // GuardedBytes; another count or atStart would miss the start.
  VirtualFree(atStart ? bytes - kPage : bytes + count - (pages + 1) * kPage, 0, win::kMemRelease);
}

void InstallFaultHandler() {
  // The 1 puts OnFault ahead of the vectored handlers already registered.
  AddVectoredExceptionHandler(1, OnFault);
}

// The state must not start at zero: shifts and exclusive-ors keep it zero, and each result would
// be zero.
uint64_t Random::Next() {
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1Dull;
}

} // namespace winhost
