// base64_cases.h: the edge cases of Base64 encoding and decoding as tables,
// one row an input and the text or bytes it gives, and the line breaking of
// other encoders, which decoders meet in the wild.
//
// The same rows drive the module's methods on every build of the module and
// every implementation of the passes, so a case is written once.
#ifndef VELK_TESTS_SUPPORT_BASE64_CASES_H
#define VELK_TESTS_SUPPORT_BASE64_CASES_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/text.h"

namespace velkcases {

// Text without line breaks, broken as another encoder may break it: eol
// ("\r\n" or "\n") after every width characters, and after the last line
// too when it is full and lastBreak holds. Width need not be a multiple of
// 4 (other encoders write 64, 70, 72 or 76 characters a line).
inline std::string BreakLines(const std::string &text, size_t width, const std::string &eol,
                              bool lastBreak = true) {
  std::string out;
  for (size_t at = 0; at < text.size(); at += width) {
    out += text.substr(at, width);
    if (at + width < text.size() || (lastBreak && at + width == text.size()))
      out += eol;
  }
  return out;
}

struct Base64EncodeCase {
  const char *name;
  std::string input;
  int64_t lineWrap;
  std::string expected;
};

// The encoder's edge cases; each expected text decodes back to its input.
inline std::vector<Base64EncodeCase> Base64EncodeCases() {
  const std::string ten = "ABCDEFGHIJ";
  const std::string line76 = Repeat(19, "QUJD"); // 57 bytes of "ABC" encode to 76 characters
  return {
      {"empty", "", 76, ""},
      {"one byte pads twice", "A", 76, "QQ=="},
      {"two bytes pad once", "AB", 76, "QUI="},
      {"three bytes, no pad", "ABC", 76, "QUJD"},
      {"four bytes", "ABCD", 76, "QUJDRA=="},
      {"every bit", std::string("\x00\xff\x10\x83", 4), 76, "AP8Qgw=="},
      {"54 bytes: 72 characters, no break", Repeat(18, "ABC"), 76, Repeat(18, "QUJD")},
      {"57 bytes: one full line ends in CR LF", Repeat(19, "ABC"), 76, line76 + "\r\n"},
      {"55 bytes", Repeat(18, "ABC") + "A", 76, Repeat(18, "QUJD") + "QQ==\r\n"},
      {"58 bytes: no CR LF at the end", Repeat(19, "ABC") + "A", 76, line76 + "\r\nQQ=="},
      {"114 bytes: two full lines", Repeat(38, "ABC"), 76, line76 + "\r\n" + line76 + "\r\n"},
      {"lineWrap 0", ten, 0, "QUJDREVGR0hJSg=="},
      {"lineWrap 1", ten, 1, "QUJDREVGR0hJSg=="},
      {"lineWrap 3", ten, 3, "QUJDREVGR0hJSg=="},
      {"lineWrap -1", ten, -1, "QUJDREVGR0hJSg=="},
      {"lineWrap -4", ten, -4, "QUJDREVGR0hJSg=="},
      {"lineWrap -8", ten, -8, "QUJDREVGR0hJSg=="},
      {"lineWrap 2^31-1", ten, 2147483647, "QUJDREVGR0hJSg=="},
      {"lineWrap 4", ten, 4, "QUJD\r\nREVG\r\nR0hJ\r\nSg==\r\n"},
      {"lineWrap 5", ten, 5, "QUJD\r\nREVG\r\nR0hJ\r\nSg==\r\n"},
      {"lineWrap 7", ten, 7, "QUJD\r\nREVG\r\nR0hJ\r\nSg==\r\n"},
      {"lineWrap 8", ten, 8, "QUJDREVG\r\nR0hJSg==\r\n"},
      {"lineWrap 12: short last line", ten, 12, "QUJDREVGR0hJ\r\nSg=="},
      {"lineWrap 16: the one line is full", ten, 16, "QUJDREVGR0hJSg==\r\n"},
      {"lineWrap 79 acts as 76", Repeat(19, "ABC"), 79, line76 + "\r\n"},
  };
}

struct Base64DecodeCase {
  const char *name;
  std::string input;
  std::string expected;
};

// The decoder's edge cases, malformed text and its fixed reading included.
inline std::vector<Base64DecodeCase> Base64DecodeCases() {
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b)
    high.push_back(static_cast<char>(b));
  // 300 bytes of "ABC": 400 characters, long enough for every vector path.
  const std::string abc = Repeat(100, "ABC");
  const std::string text = Repeat(100, "QUJD");
  return {
      {"empty", "", ""},
      {"one quad", "QUJD", "ABC"},
      {"pad kept", "QUI=", "AB"},
      {"pad missing", "QUI", "AB"},
      {"two pads", "QQ==", "A"},
      {"one pad of two", "QQ=", "A"},
      {"no pads", "QQ", "A"},
      {"short last quad of two", "QUJDRA", "ABCD"},
      {"short last quad of three", "QUJDREU", "ABCDE"},
      // A single leftover character yields nothing.
      {"single character", "Q", ""},
      {"single leftover after a quad", "QUJDR", "ABC"},
      // Bytes outside the alphabet are skipped wherever they stand.
      {"space and CR LF", "QU JD\r\nRA==", "ABCD"},
      {"URL-safe characters are no alphabet", "QUJD-_", "ABC"},
      {"NUL byte", std::string("Q\0UJD", 5), "ABC"},
      {"high bytes", "Q" + high + "UJD", "ABC"},
      // Nothing after the first "=" counts, alphabet characters included.
      {"text after padding", "QQ==QUJD", "A"},
      {"quad then pads then more", "QUJD====RA==", "ABC"},
      {"pad inside a quad", "QUJ=D", "AB"},
      {"pad after two", "QU=JD", "A"},
      {"pad first", "=QUJD", ""},
      {"pads only", "====", ""},
      // The unused low bits of a short quad are dropped unseen.
      {"leftover bits", "QR==", "A"},
      {"line width 8 text", "QUJDREVG\r\nR0hJSg==\r\n", "ABCDEFGHIJ"},
      // Other encoders' line widths, not multiples of 4, with CR LF or LF:
      // the text is read whole, whatever the layout.
      {"lines of 70 with CR LF", BreakLines(text, 70, "\r\n"), abc},
      {"lines of 70 with LF", BreakLines(text, 70, "\n"), abc},
      {"lines of 70, no break at the end", BreakLines(text, 70, "\r\n", false), abc},
      {"lines of 66 with CR LF", BreakLines(text, 66, "\r\n"), abc},
      {"lines of 50 with CR LF", BreakLines(text, 50, "\r\n"), abc},
      {"lines of 78 with LF", BreakLines(text, 78, "\n"), abc},
      {"lines of 76 with LF", BreakLines(text, 76, "\n"), abc},
  };
}

} // namespace velkcases

#endif
