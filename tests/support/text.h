// text.h: the small text helpers that the tests, the case tables, the
// fuzzers, the benchmarks and the Windows test host share.
//
// What the users of tests/support/ may rely on: every header here compiles
// against the Windows test host's stand-in library (tools/windows_host/std/:
// std::string with +, +=, substr and comparison, std::vector with push_back
// and iteration, initializer lists, <cstdint> and <cstddef>), except
// random_text.h (<random>), run_passes.h (<cstring>), guarded_arena.h
// (POSIX mmap) and fail.h (<cstdio>), which only the Linux builds include. The case tables hold
// data and these helpers only: no I/O, no allocation beyond strings and
// vectors, no state.
#ifndef VELK_TESTS_SUPPORT_TEXT_H
#define VELK_TESTS_SUPPORT_TEXT_H

#include <cstddef>
#include <string>

namespace velkcases {

// count copies of s.
inline std::string Repeat(size_t count, const std::string &s) {
  std::string r;
  for (size_t i = 0; i < count; ++i)
    r += s;
  return r;
}

// Whether c is a digit of an escape as the encoders write it: 0-9 or an
// uppercase A-F.
inline bool IsUpperHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// s in a readable form for failure messages, every byte other than
// printable ASCII as \xHH; beyond limit bytes, what is left out is counted.
inline std::string Show(const std::string &s, size_t limit = static_cast<size_t>(-1)) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string r;
  const size_t shown = s.size() < limit ? s.size() : limit;
  for (size_t i = 0; i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      r += static_cast<char>(c);
    } else {
      r += "\\x";
      r += kDigits[c >> 4];
      r += kDigits[c & 15];
    }
  }
  if (shown < s.size()) {
    char count[24];
    size_t at = sizeof count;
    count[--at] = '\0';
    for (size_t left = s.size(); left != 0; left /= 10)
      count[--at] = static_cast<char>('0' + left % 10);
    r += "... (";
    r += count + at;
    r += " bytes)";
  }
  return r;
}

} // namespace velkcases

#endif
