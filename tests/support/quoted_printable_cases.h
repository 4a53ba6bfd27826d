// quoted_printable_cases.h: the edge cases of quoted-printable encoding and
// decoding as tables, one row an input and the text or bytes it gives.
//
// The same rows drive the tests of the codec's passes and the tests of the
// module's methods on every build of the module, so a case is written once.
#ifndef VELK_TESTS_SUPPORT_QUOTED_PRINTABLE_CASES_H
#define VELK_TESTS_SUPPORT_QUOTED_PRINTABLE_CASES_H

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/text.h"

namespace velkcases {

// One decoder row: input, and the bytes that it decodes to.
struct QuotedPrintableCase {
  const char *name;
  std::string input;
  std::string expected;
};

// One encoder row. length is the result's byte count as the rules give it
// (or as counted by hand), a check on the transcription of the long rows.
struct QuotedPrintableEncodeCase {
  const char *name;
  std::string input;
  std::string expected;
  size_t length;
};

// The encoder's edge cases: escapes, whitespace before line ends, and the
// soft breaks around column 76.
inline std::vector<QuotedPrintableEncodeCase> QuotedPrintableEncodeCases() {
  const std::string a67 = Repeat(67, "a"), a68 = Repeat(68, "a"), a74 = Repeat(74, "a");
  const std::string a75 = Repeat(75, "a"), b5 = Repeat(5, "b"), b10 = Repeat(10, "b");
  return {
      {"empty", "", "", 0},
      {"dot escaped", "Hello, World.", "Hello, World=2E", 15},
      {"utf8 and equals", "caf\xC3\xA9 = 100%", "caf=C3=A9 =3D 100%", 18},
      {"whitespace before breaks", "a b\tc \r\nd\t\n", "a b\tc=20\r\nd=09=0A", 17},
      {"trailing SP", "x ", "x=20", 4},
      {"trailing TAB", "x\t", "x=09", 4},
      {"trailing CR", "x\r", "x=0D", 4},
      {"trailing LF", "x\n", "x=0A", 4},
      {"hard break alone", "\r\n", "\r\n", 2},
      {"LF CR", "\n\r", "=0A=0D", 6},
      {"only last space of a run escaped", "a  \r\n", "a =20\r\n", 7},
      {"control and high bytes", std::string("\x00\x7F\x80\xFF", 4), "=00=7F=80=FF", 12},
      {"75 a: no break at the end", a75, a75, 75},
      {"76 a", Repeat(76, "a"), a75 + "=\r\na", 79},
      {"151 a", Repeat(151, "a"), a75 + "=\r\n" + a75 + "=\r\na", 157},
      {"escape at column 67", a67 + "=" + b10, a67 + "=3D" + b5 + "=\r\n" + b5, 83},
      {"escape at column 68", a68 + "=" + b10, a68 + "=\r\n=3D" + b10, 84},
      {"escape at column 74", a74 + "=", a74 + "=\r\n=3D", 80},
      {"space at column 74 before CR LF", a74 + " \r\n", a74 + "=\r\n=20\r\n", 82},
      {"hard break at column 74", a74 + "\r\nb", a74 + "\r\nb", 77},
      {"hard break after a full line", a75 + "\r\nb", a75 + "=\r\n\r\nb", 81},
      {"30 equals", Repeat(30, "="), Repeat(23, "=3D") + "=\r\n" + Repeat(7, "=3D"), 93},
  };
}

// The decoder's edge cases, this module's reading of malformed escapes
// included.
inline std::vector<QuotedPrintableCase> QuotedPrintableDecodeCases() {
  return {
      {"empty", "", ""},
      {"escapes", "=41=42=43", "ABC"},
      {"lowercase hex", "=4a=4A=e9", "JJ\xE9"},
      {"three soft break forms", "a=\r\nb=\nc=\rd", "abcd"},
      {"run before soft break kept", "a \t=\r\nb", "a \tb"},
      {"run before escape kept", "a =41", "a A"},
      {"run inside a line kept", "a \t b", "a \t b"},
      {"run before CR dropped", "a \r\nb", "a\r\nb"},
      {"run before LF dropped", "a \nb", "a\nb"},
      {"run at the end dropped", "a\tb \t", "a\tb"},
      {"soft break CR then CR LF", "=\r\r\n", "\r\n"},
      {"other bytes copied", std::string("\xE9 \x00", 3), std::string("\xE9 \x00", 3)},
      {"low digit not hex", "=4Z", "\x40"},
      {"escape takes the CR", "=4\r\nx", "\x40\nx"},
      {"short escape, one digit", "=4", "\x40"},
      {"soft break CR at the end", "=\r", ""},
      {"soft break LF at the end", "=\n", ""},
      // The open case: an "=" whose high digit is absent or not hexadecimal
      // yields "=" itself and consumes up to three bytes.
      {"equals as last byte", "x=", "x="},
      {"equals alone", "=", "="},
      {"equals SP CR LF", "= \r\nb", "=\nb"},
      {"equals TAB CR LF", "=\t\r\n", "=\n"},
      {"high digit G", "=G1", "="},
      {"high digit g, short", "=g", "="},
      {"equals equals", "==41", "=1"},
      {"high digit SP, low hex", "= 4x", "=x"},
      // More short escapes and lone bytes.
      {"lowercase short escape", "=a", "\xA0"},
      {"low digit SP", "=4 ", "\x40"},
      {"low digit LF", "=4\n", "\x40"},
      {"lone CR and LF copied", "a\rb\nc", "a\rb\nc"},
      {"run before lone CR dropped", "a \t\rb", "a\rb"},
      {"run between escapes kept", "=41 \t=42", "A \tB"},
      {"run after soft break held anew", "a =\r\n \r\n", "a \r\n"},
  };
}

} // namespace velkcases

#endif
