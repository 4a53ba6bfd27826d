// fail.h: how a fuzz target stops when a promise does not hold: what broke,
// on standard error, then abort, which libFuzzer reports as a crash and
// keeps the input for.
#ifndef VELK_TESTS_SUPPORT_FAIL_H
#define VELK_TESTS_SUPPORT_FAIL_H

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velkpasses {

[[noreturn]] inline void Fail(const std::string &what) {
  std::fprintf(stderr, "velkfuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

} // namespace velkpasses

#endif
