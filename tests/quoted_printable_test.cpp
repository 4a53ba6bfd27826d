// quoted_printable_test.cpp: the quoted-printable codec's passes, called
// directly.
//
// Every run goes through RunPasses: the size pass, a result of exactly that
// size filled with a poison byte, the write pass, and the check that the write
// pass ends at out + size. Inputs are copied into a vector of exactly their
// length, so a read past the last input byte is a heap over-read that ASan or
// valgrind reports.
//
// Covered: the edge-case tables of the format (encoder and decoder), the
// implementer's choice for an escape with no hexadecimal high digit, the
// encoder's output rules as properties over seeded random and adversarial
// inputs, round trips, and size == written for the decoder on arbitrary bytes.
#include "codecs/quoted_printable.h"
#include "tests/support/quoted_printable_cases.h"
#include "tests/support/random_text.h"
#include "tests/support/run_passes.h"
#include "tests/support/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using velkcases::RandomBytes;
using velkcases::RandomFrom;
using velkcases::Repeat;
using velkcases::Show;

constexpr uint8_t kPoison = 0xA5;

// The passes run by RunPasses, whose failures fail the test.
std::string RunPasses(const codecs::PassPair &passes, const std::string &input,
                      uint8_t poison = kPoison) {
  const velkpasses::PassRun run = velkpasses::RunPasses(passes, input, 76, poison);
  EXPECT_TRUE(run.ok) << run.error;
  return run.bytes;
}

std::string Encode(const std::string &input, uint8_t poison = kPoison) {
  return RunPasses({codecs::quoted_printable::EncodedSize, codecs::quoted_printable::EncodeWrite},
                   input, poison);
}

std::string Decode(const std::string &input, uint8_t poison = kPoison) {
  return RunPasses({codecs::quoted_printable::DecodedSize, codecs::quoted_printable::DecodeWrite},
                   input, poison);
}

// Checks the rules that every encoder result keeps, whatever its input.
void ExpectWellFormedEncoding(const std::string &input, const std::string &enc) {
  SCOPED_TRACE("encoded: " + Show(enc));
  // Result length bound: at most what n escapes give.
  const int64_t n = static_cast<int64_t>(input.size());
  const int64_t bound = n == 0 ? 0 : 3 * n + 3 * ((n - 1) / 23);
  EXPECT_LE(static_cast<int64_t>(enc.size()), bound);

  size_t lineStart = 0;
  for (size_t i = 0; i < enc.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(enc[i]);
    if (c == '\r') {
      // CR only as the start of CR LF; the line it ends is at most 76 long
      // and does not end in whitespace.
      ASSERT_LT(i + 1, enc.size()) << "lone CR at the end, position " << i;
      ASSERT_EQ(enc[i + 1], '\n') << "CR without LF at " << i;
      const size_t length = i - lineStart;
      EXPECT_LE(length, 76u) << "line at " << lineStart;
      if (length > 0) {
        const char last = enc[i - 1];
        EXPECT_TRUE(last != ' ' && last != '\t') << "line ends in whitespace at " << i;
      }
      // A soft break ends a line of 68 to 75 characters before its "=".
      if (length > 0 && enc[i - 1] == '=') {
        EXPECT_GE(length - 1, 68u) << "short soft-broken line at " << lineStart;
        EXPECT_LE(length - 1, 75u) << "long soft-broken line at " << lineStart;
      }
      lineStart = i + 2;
      ++i;
      continue;
    }
    ASSERT_NE(c, '\n') << "LF without CR at " << i;
    // Only printable ASCII, SP and TAB (TAB is a literal before a non-break byte).
    ASSERT_TRUE((c >= 0x20 && c <= 0x7E) || c == '\t') << "byte " << int(c) << " at " << i;
    if (c == '=') {
      // An escape is whole, never split; otherwise "=" starts a soft break.
      ASSERT_LT(i + 2, enc.size()) << "truncated \"=\" at " << i;
      const unsigned char a = static_cast<unsigned char>(enc[i + 1]);
      const unsigned char b = static_cast<unsigned char>(enc[i + 2]);
      const bool escape = velkcases::IsUpperHexDigit(a) && velkcases::IsUpperHexDigit(b);
      const bool softBreak = a == '\r' && b == '\n';
      ASSERT_TRUE(escape || softBreak) << "bad \"=\" at " << i;
    }
  }
  // The last line: at most 76 long, no trailing whitespace, no soft break.
  const size_t length = enc.size() - lineStart;
  EXPECT_LE(length, 76u);
  if (length > 0) {
    const char last = enc.back();
    EXPECT_TRUE(last != ' ' && last != '\t') << "output ends in whitespace";
  }
}

// Encodes input, checks the result's form and the round trip, and returns it.
std::string CheckRoundTrip(const std::string &input) {
  SCOPED_TRACE("input: " + Show(input));
  std::string enc = Encode(input);
  ExpectWellFormedEncoding(input, enc);
  EXPECT_EQ(Encode(input, 0x00), enc) << "encoder leaves result bytes unwritten";
  const std::string dec = Decode(enc);
  EXPECT_EQ(Show(dec), Show(input)) << "round trip";
  return enc;
}

// A second description of the decoder, kept deliberately plain and
// string-based, to compare the codec against on arbitrary input.
std::string ReferenceDecode(const std::string &s) {
  auto at = [&s](size_t i) -> int {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; // -1: absent
  };
  auto hex = [](int c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    return -1;
  };
  std::string out, run;
  size_t i = 0;
  while (i < s.size()) {
    const int c = at(i);
    if (c == '=') {
      out += run;
      run.clear();
      if (at(i + 1) == '\r') {
        i += at(i + 2) == '\n' ? 3 : 2;
      } else if (at(i + 1) == '\n') {
        i += 2;
      } else {
        const int h = hex(at(i + 1)), l = hex(at(i + 2));
        out += h < 0 ? '=' : static_cast<char>(h * 16 + (l < 0 ? 0 : l));
        i = std::min(i + 3, s.size());
      }
    } else if (c == ' ' || c == '\t') {
      run += static_cast<char>(c);
      ++i;
    } else if (c == '\r' || c == '\n') {
      run.clear();
      out += static_cast<char>(c);
      ++i;
    } else {
      out += run;
      run.clear();
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

// A second description of the encoder, line by line, for the same purpose.
std::string ReferenceEncode(const std::string &s) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out, line;
  auto flushSoft = [&] {
    out += line + "=\r\n";
    line.clear();
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const bool last = i + 1 == s.size();
    const unsigned char next = last ? 0 : static_cast<unsigned char>(s[i + 1]);
    const bool nextBreaks = !last && (next == '\r' || next == '\n');
    if (c == '\r' && !last && next == '\n') {
      out += line + "\r\n";
      line.clear();
      ++i;
      continue;
    }
    const bool literal = (c >= 0x21 && c <= 0x7E && c != '=' && c != '.') ||
                         ((c == ' ' || c == '\t') && !last && !nextBreaks);
    if (literal) {
      line += static_cast<char>(c);
    } else {
      if (line.size() >= 68)
        flushSoft();
      line += '=';
      line += kDigits[c >> 4];
      line += kDigits[c & 15];
    }
    if (line.size() >= 75 && !last)
      flushSoft();
  }
  return out + line;
}

// ---------------------------------------------------------------------------
// Encoder: the edge cases of the format.

TEST(QuotedPrintableEncode, EdgeCaseTable) {
  for (const velkcases::QuotedPrintableEncodeCase &row : velkcases::QuotedPrintableEncodeCases()) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(row.expected.size(), row.length) << "table transcription";
    const std::string enc = Encode(row.input);
    EXPECT_EQ(Show(enc), Show(row.expected));
    EXPECT_EQ(Show(Decode(enc)), Show(row.input)) << "round trip";
    ExpectWellFormedEncoding(row.input, enc);
    EXPECT_EQ(Show(ReferenceEncode(row.input)), Show(row.expected)) << "reference model";
  }
}

// A run of spaces before a line end: only the last one is escaped.
TEST(QuotedPrintableEncode, RunOfSpacesBeforeLineEnd) {
  EXPECT_EQ(Encode("a   \r\nb"), "a  =20\r\nb");
  EXPECT_EQ(Encode("a \t \n"), "a \t=20=0A");
  EXPECT_EQ(Encode("   "), "  =20");
  EXPECT_EQ(Encode(" "), "=20");
}

// A CR before a CR LF is a lone CR, escaped; the CR LF passes through.
TEST(QuotedPrintableEncode, CrBeforeHardBreak) {
  EXPECT_EQ(Encode("\r\r\n"), "=0D\r\n");
  EXPECT_EQ(Encode("\r\n\r\n"), "\r\n\r\n");
  EXPECT_EQ(Encode("\r"), "=0D");
  EXPECT_EQ(Encode("\n"), "=0A");
}

// Every byte value alone: literal exactly for 0x21..0x7E but "=" and ".".
TEST(QuotedPrintableEncode, EveryByteAlone) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string in(1, static_cast<char>(b));
    const bool literal = b >= 0x21 && b <= 0x7E && b != '=' && b != '.';
    const std::string expected = literal ? in : std::string{'=', kDigits[b >> 4], kDigits[b & 15]};
    EXPECT_EQ(Encode(in), expected);
    EXPECT_EQ(Decode(expected), in);
  }
}

// Lines of escapes only hold 23 of them before the soft break.
TEST(QuotedPrintableEncode, LineOfEscapes) {
  const std::string enc = Encode(std::string(100, '\xFF'));
  EXPECT_EQ(enc.substr(0, 72), Repeat(23, "=FF") + "=\r\n");
  ExpectWellFormedEncoding(std::string(100, '\xFF'), enc);
}

// ---------------------------------------------------------------------------
// Decoder: the edge cases of the format.

TEST(QuotedPrintableDecode, EdgeCaseTable) {
  for (const velkcases::QuotedPrintableCase &row : velkcases::QuotedPrintableDecodeCases()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Show(Decode(row.input)), Show(row.expected));
    EXPECT_EQ(Show(ReferenceDecode(row.input)), Show(row.expected)) << "reference model";
  }
}

// Every escape "=XY" over all pairs of bytes: value, length, and the bytes after.
TEST(QuotedPrintableDecode, EveryEscapePair) {
  auto hex = [](int c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    return -1;
  };
  for (int h = 0; h < 256; ++h) {
    for (int l = 0; l < 256; ++l) {
      if (h == '\r' || h == '\n')
        continue; // soft line breaks, covered by the table
      const std::string in{'=', static_cast<char>(h), static_cast<char>(l), 'z'};
      std::string expected;
      if (hex(h) < 0)
        expected = "=";
      else
        expected = std::string(1, static_cast<char>(hex(h) * 16 + (hex(l) < 0 ? 0 : hex(l))));
      expected += 'z';
      const std::string got = Decode(in);
      if (got != expected) {
        ADD_FAILURE() << "input " << Show(in) << " gave " << Show(got) << ", expected "
                      << Show(expected);
        return;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Properties over seeded random and adversarial inputs.

// The alphabets of the random inputs: rich in the bytes that the rules treat
// specially, or plain text with a few of them, so that lines get long.
std::vector<std::string> Alphabets() {
  std::string all;
  for (int b = 0; b < 256; ++b)
    all += static_cast<char>(b);
  return {
      std::string(" \t=.\r\na"),
      std::string(" \t=.\r\nab\xE9\x00", 10),
      std::string("  \t\r\n"),
      std::string("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa =.\r\n"),
      std::string("abcdefghijklmnopqrstuvwxyz0123456789 "),
      std::string("abcdefghij\xFF=  \t\r\n\r\n"),
      std::string("=0123456789ABCDEFabcdefG \t\r\n"),
      all,
  };
}

TEST(QuotedPrintableProperties, RandomRoundTrips) {
  std::mt19937 rng(20240601);
  const std::vector<std::string> alphabets = Alphabets();
  for (size_t a = 0; a < alphabets.size(); ++a) {
    for (size_t length = 0; length <= 300; ++length) {
      for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE("alphabet " + std::to_string(a) + ", length " + std::to_string(length));
        const std::string in = RandomFrom(rng, alphabets[a], length);
        const std::string enc = CheckRoundTrip(in);
        ASSERT_EQ(Show(enc), Show(ReferenceEncode(in))) << "input " << Show(in);
        if (HasFailure())
          return;
      }
    }
  }
}

TEST(QuotedPrintableProperties, LongInputs) {
  std::mt19937 rng(7);
  const std::vector<std::string> alphabets = Alphabets();
  const size_t lengths[] = {1000, 4099, 65536 + 3, 300000};
  for (size_t length : lengths) {
    for (size_t a = 0; a < alphabets.size(); ++a) {
      SCOPED_TRACE("alphabet " + std::to_string(a) + ", length " + std::to_string(length));
      const std::string in = RandomFrom(rng, alphabets[a], length);
      const std::string enc = Encode(in);
      ExpectWellFormedEncoding(in, enc);
      EXPECT_TRUE(Decode(enc) == in) << "round trip";
      EXPECT_TRUE(enc == ReferenceEncode(in)) << "reference model";
      EXPECT_TRUE(Decode(in) == ReferenceDecode(in)) << "decoder reference model";
    }
  }
}

// Lines that reach the break columns with every special byte in every position
// near the end of a line.
TEST(QuotedPrintableProperties, ColumnBoundaries) {
  const std::string specials[] = {"=",  ".",  " ",    "\t",     " \r\n", "\t\n", "\r\n",
                                  "\r", "\n", "\xFF", "  \r\n", "=\r\n", " =",   "\r\r\n"};
  for (size_t prefix = 0; prefix <= 160; ++prefix) {
    for (const std::string &special : specials) {
      for (size_t suffix = 0; suffix <= 3; ++suffix) {
        SCOPED_TRACE("prefix " + std::to_string(prefix));
        const std::string in = Repeat(prefix, "a") + special + Repeat(suffix, "b");
        const std::string enc = CheckRoundTrip(in);
        ASSERT_EQ(Show(enc), Show(ReferenceEncode(in)));
        // Escapes mixed into the line shift the column by 3 at a time.
        const std::string mixed = Repeat(prefix / 4, "a=") + special + Repeat(suffix, "b");
        ASSERT_EQ(Show(CheckRoundTrip(mixed)), Show(ReferenceEncode(mixed)));
      }
    }
  }
}

// All 256 byte values, starting at every offset of the byte cycle.
TEST(QuotedPrintableProperties, AllBytesAtEveryOffset) {
  for (int offset = 0; offset < 256; ++offset) {
    SCOPED_TRACE(offset);
    std::string in;
    for (int i = 0; i < 256; ++i)
      in += static_cast<char>((offset + i) & 0xFF);
    CheckRoundTrip(in);
    ASSERT_FALSE(HasFailure());
  }
}

// The decoder on arbitrary bytes: the size pass counts what the write pass
// writes (checked in RunPasses), the write pass writes every byte (two poison
// fills give the same result), and the result is never longer than the input.
TEST(QuotedPrintableProperties, DecoderOnArbitraryInput) {
  std::mt19937 rng(99);
  const std::vector<std::string> alphabets = Alphabets();
  for (size_t length = 0; length <= 300; ++length) {
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE("length " + std::to_string(length));
      const std::string in = trial < 4
                                 ? RandomBytes(rng, length)
                                 : RandomFrom(rng, alphabets[trial % alphabets.size()], length);
      const std::string first = Decode(in, 0x00);
      const std::string second = Decode(in, 0xFF);
      ASSERT_EQ(Show(first), Show(second)) << "input " << Show(in);
      ASSERT_LE(first.size(), in.size());
      ASSERT_EQ(Show(first), Show(ReferenceDecode(in))) << "input " << Show(in);
      // The encoder too writes every byte it counts.
      ASSERT_EQ(Encode(in, 0x00), Encode(in, 0xFF));
    }
  }
}

// ---------------------------------------------------------------------------
// Exact-size reads: every suffix of one exact-size buffer, so each pass meets
// the end of the input at every kind of byte; run under ASan or valgrind.

TEST(QuotedPrintableBounds, EverySuffixOfExactBuffer) {
  std::mt19937 rng(5);
  const std::string tails[] = {"=",    "=4", "=\r", "=\n", " ",    "\t",   "\r",
                               "a \t", "=a", "=G",  "= ",  "\r\n", "=\r\n"};
  for (const std::string &tail : tails) {
    const std::string text = RandomFrom(rng, " \t=.\r\naF4", 40) + tail;
    const std::vector<uint8_t> buffer(text.begin(), text.end()); // exact size
    for (size_t start = 0; start <= buffer.size(); ++start) {
      SCOPED_TRACE("tail " + Show(tail) + ", start " + std::to_string(start));
      const uint8_t *in = buffer.data() + start;
      const uint32_t n = static_cast<uint32_t>(buffer.size() - start);
      const std::string expectDecoded =
          ReferenceDecode(std::string(reinterpret_cast<const char *>(in), n));
      const int64_t decodedSize = codecs::quoted_printable::DecodedSize(in, n, 0);
      std::vector<uint8_t> decoded(static_cast<size_t>(decodedSize), kPoison);
      EXPECT_EQ(codecs::quoted_printable::DecodeWrite(in, n, 0, decoded.data(),
                                                      static_cast<uint32_t>(decodedSize)),
                decoded.data() + decodedSize);
      EXPECT_EQ(Show(std::string(decoded.begin(), decoded.end())), Show(expectDecoded));

      const int64_t encodedSize = codecs::quoted_printable::EncodedSize(in, n, 0);
      std::vector<uint8_t> encoded(static_cast<size_t>(encodedSize), kPoison);
      EXPECT_EQ(codecs::quoted_printable::EncodeWrite(in, n, 0, encoded.data(),
                                                      static_cast<uint32_t>(encodedSize)),
                encoded.data() + encodedSize);
    }
  }
}

// A null input pointer with n = 0 reads nothing and yields nothing.
TEST(QuotedPrintableBounds, EmptyInputNullPointer) {
  EXPECT_EQ(codecs::quoted_printable::EncodedSize(nullptr, 0, 76), 0);
  EXPECT_EQ(codecs::quoted_printable::DecodedSize(nullptr, 0, 76), 0);
  uint8_t byte = kPoison;
  EXPECT_EQ(codecs::quoted_printable::EncodeWrite(nullptr, 0, 76, &byte, 0), &byte);
  EXPECT_EQ(codecs::quoted_printable::DecodeWrite(nullptr, 0, 76, &byte, 0), &byte);
  EXPECT_EQ(byte, kPoison);
}

// lineWrap is ignored by both methods.
TEST(QuotedPrintableBounds, LineWrapIgnored) {
  const std::string text = Repeat(200, "a =\r\n.\xE9");
  const uint8_t *in = reinterpret_cast<const uint8_t *>(text.data());
  const uint32_t n = static_cast<uint32_t>(text.size());
  for (int32_t wrap : {-1, 0, 4, 76, 1000}) {
    EXPECT_EQ(codecs::quoted_printable::EncodedSize(in, n, wrap),
              codecs::quoted_printable::EncodedSize(in, n, 76));
    EXPECT_EQ(codecs::quoted_printable::DecodedSize(in, n, wrap),
              codecs::quoted_printable::DecodedSize(in, n, 76));
  }
}

} // namespace
