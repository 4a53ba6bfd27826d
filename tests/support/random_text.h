// random_text.h: seeded random inputs for the property tests.
#ifndef VELK_TESTS_SUPPORT_RANDOM_TEXT_H
#define VELK_TESTS_SUPPORT_RANDOM_TEXT_H

#include <cstddef>
#include <random>
#include <string>

namespace velkcases {

// n bytes, each value equally likely.
inline std::string RandomBytes(std::mt19937 &rng, size_t n) {
  std::uniform_int_distribution<int> pick(0, 255);
  std::string s(n, '\0');
  for (char &c : s)
    c = static_cast<char>(pick(rng));
  return s;
}

// n bytes drawn from alphabet, each equally likely.
inline std::string RandomFrom(std::mt19937 &rng, const std::string &alphabet, size_t n) {
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string s(n, '\0');
  for (char &c : s)
    c = alphabet[pick(rng)];
  return s;
}

} // namespace velkcases

#endif
