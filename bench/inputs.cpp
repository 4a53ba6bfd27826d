// inputs.cpp: generators for the benchmark inputs.
#include "bench/inputs.h"

#include <random>

namespace velkbench {

namespace {

// Each entry starts with an ASCII letter, which the capitalising step in English relies on. The
// entries' order and number decide which word a draw picks, so an edit here changes the text for a
// given seed.
const char *const kWords[] = {
    "the",     "of",     "and",    "to",      "in",         "is",       "that",   "for",
    "it",      "as",     "was",    "with",    "be",         "by",       "on",     "not",
    "he",      "this",   "are",    "or",      "his",        "from",     "at",     "which",
    "but",     "have",   "an",     "had",     "they",       "you",      "were",   "their",
    "one",     "all",    "we",     "can",     "her",        "has",      "there",  "been",
    "message", "letter", "mail",   "server",  "attachment", "received", "office", "meeting",
    "Tuesday", "report", "budget", "quarter", "numbers",    "review",   "please", "thanks"};

// Accented letters in UTF-8, two bytes each of 0x80 and above.
const char *const kAccented[] = {"\xC3\xA9", "\xC3\xA8", "\xC3\xBC", "\xC3\xB6",
                                 "\xC3\xA4", "\xC3\xA7", "\xC3\xB1", "\xC3\xA0"};

std::string English(size_t n, std::mt19937 &rng, bool accents) {
  std::string s;
  // The loop overshoots n by at most 15 bytes (ten letters, an accent's two, a punctuation mark,
  // CR LF), so the string never regrows.
  s.reserve(n + 32);
  size_t lineStart = 0;
  while (s.size() < n) {
    std::string word = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    // About one word in ten carries an accented letter: 2 bytes of some 60
    // characters per ten words, about 3% of the text.
    if (accents && rng() % 10 == 0)
      word.insert(rng() % (word.size() + 1), kAccented[rng() % 8]);
    // Clearing bit 0x20 makes a lowercase ASCII letter a capital. It leaves "T" alone, and also
    // 0xC3, the lead byte of an accent inserted at the front.
    if (rng() % 12 == 0)
      word[0] = static_cast<char>(word[0] & ~0x20);
    s += word;
    const uint32_t p = rng() % 20;
    if (p == 0)
      s += '.';
    else if (p == 1)
      s += ',';
    // The limit, 66 to 73, is drawn anew after each word: a line of 70 bytes ends here for five of
    // the eight draws.
    if (s.size() - lineStart >= 66 + rng() % 8) {
      s += "\r\n";
      lineStart = s.size();
    } else {
      s += ' ';
    }
  }
  // The cut may fall inside a word, a CR LF or a two-byte letter.
  s.resize(n);
  return s;
}

std::string Query(size_t n, std::mt19937 &rng) {
  static const char kAlnum[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static const char kPunct[] = "&=?/:.-_,+";
  std::string s;
  s.reserve(n + 8);
  while (s.size() < n) {
    // Per 100 draws, about 80 give letters or digits, 10 spaces, 7 punctuation and 3 accented
    // letters.
    const uint32_t p = rng() % 100;
    if (p < 80)
      s += kAlnum[rng() % 62];
    else if (p < 90)
      s += ' ';
    else if (p < 97)
      s += kPunct[rng() % (sizeof kPunct - 1)];
    else
      s += kAccented[rng() % 8];
  }
  s.resize(n);
  return s;
}

} // namespace

std::string MakeData(DataKind kind, size_t n, uint32_t seed) {
  // A fresh engine per call keeps the result independent of earlier calls.
  std::mt19937 rng(seed);
  switch (kind) {
  case DataKind::kRandom: {
    std::string s(n, '\0');
    // One draw fills four bytes, lowest first whatever the machine's byte order; with n = 6 the
    // second draw gives only two.
    for (size_t i = 0; i < n; i += 4) {
      const uint32_t r = rng();
      for (size_t k = 0; k < 4 && i + k < n; ++k)
        s[i + k] = static_cast<char>(r >> (8 * k));
    }
    return s;
  }
  case DataKind::kEnglish:
    return English(n, rng, false);
  case DataKind::kEnglish8Bit:
    return English(n, rng, true);
  case DataKind::kQuery:
    return Query(n, rng);
  }
  // Reached only by a value outside the enumerators.
  return std::string();
}

const char *DataKindName(DataKind kind) {
  switch (kind) {
  case DataKind::kRandom:
    return "random";
  case DataKind::kEnglish:
    return "english";
  case DataKind::kEnglish8Bit:
    return "english-8bit";
  case DataKind::kQuery:
    return "query";
  }
  return "?";
}

} // namespace velkbench
