// url_component_cases.h: the edge cases of URL component encoding and
// decoding as tables, one row an input and the text or bytes it gives.
//
// The same rows drive the tests of the codec's passes and the tests of the
// module's methods on every build of the module, so a case is written once.
#ifndef VELK_TESTS_SUPPORT_URL_COMPONENT_CASES_H
#define VELK_TESTS_SUPPORT_URL_COMPONENT_CASES_H

#include <string>
#include <vector>

namespace velkcases {

using namespace std::string_literals;

// One row: input, and what it encodes or decodes to.
struct URLComponentCase {
  const char *name;
  std::string input;
  std::string expected;
};

// The encoder's edge cases; each expected text decodes back to its input.
inline std::vector<URLComponentCase> URLComponentEncodeCases() {
  return {
      {"empty gives empty", "", ""},
      {"letters kept", "abc", "abc"},
      {"the three marks kept", "-._", "-._"},
      {"space escaped", "a b", "a%20b"},
      {"tilde escaped", "~", "%7E"},
      {"percent escaped", "%", "%25"},
      {"plus escaped", "+", "%2B"},
      {"punctuation", "Hello, World!", "Hello%2C%20World%21"},
      {"query marks", "a+b=c&d", "a%2Bb%3Dc%26d"},
      {"reserved gen-delims", "/?#&=", "%2F%3F%23%26%3D"},
      {"UTF-8 bytes one by one", "\xC3\xA9", "%C3%A9"},
      {"DEL and high bytes", "\x7F\x80\xFF", "%7F%80%FF"},
      {"CR LF tab", "\r\n\t", "%0D%0A%09"},
      {"zero byte", "\0"s, "%00"},
      {"digits and case kept", "AZaz09", "AZaz09"},
  };
}

// The decoder's edge cases.
inline std::vector<URLComponentCase> URLComponentDecodeCases() {
  return {
      {"empty gives empty", "", ""},
      {"plain bytes copied", "abc", "abc"},
      {"space", "a%20b", "a b"},
      {"three escapes", "%41%42%43", "ABC"},
      {"either case of hex digit", "%7e%7E", "~~"},
      {"mixed case within one escape", "%C3%a9", "\xC3\xA9"},
      {"plus stays plus", "a+b", "a+b"},
      {"escaped percent", "100%25", "100%"},
      {"a yielded byte is not looked at again", "%2541", "%41"},
      {"LF CR", "%0a%0D", "\n\r"},
      {"zero byte", "%00", "\0"s},
      {"low digit no hex digit adds nothing (G)", "%3G", "0"},
      {"low digit no hex digit adds nothing (x)", "%7x", "p"},
      {"escape takes a percent as its low digit", "%2%41", " 41"},
      {"zero, CR, LF and high bytes copied", "\0\r\n\x80\xFF"s, "\0\r\n\x80\xFF"s},
  };
}

// The decoder's open cases, read by this module's choices (url_component.h).
inline std::vector<URLComponentCase> URLComponentOpenCases() {
  return {
      // A high digit that is no hex digit: three bytes taken, "%" yielded.
      {"high digit G", "%G4", "%"},
      {"high digit percent", "%%41", "%1"},
      {"both digits no hex digit", "%GG", "%"},
      {"high digit lowercase g", "%g0x", "%x"},
      {"high digit space", "a% 1b", "a%b"},
      {"three percents", "%%%", "%"},
      {"four percents: escape, then short", "%%%%", "%%"},
      {"high digit a zero byte", "%\0001"s, "%"}, // "%", 0x00, "1"
      // A short escape: the "%" and what follows are copied unchanged.
      {"lone percent", "%", "%"},
      {"percent at the end", "a%", "a%"},
      {"percent and one digit", "%4", "%4"},
      {"two percents at the end", "%%", "%%"},
      {"after an escape, percent at the end", "%41%", "A%"},
      {"after an escape, percent and digit", "%41%4", "A%4"},
      {"after plain bytes, percent and digit", "ab%F", "ab%F"},
      {"percent and a percent at the end", "x%%", "x%%"},
  };
}

} // namespace velkcases

#endif
