// url_component.cpp: the size and write passes of EncodeURLComponent and
// DecodeURLComponent.
//
// Output grammar of the encoder: one unit per input byte, in order; a literal
// byte is written as itself (1 byte), every other byte b as "%", the digit of
// b / 16 and the digit of b % 16 from "0123456789ABCDEF" (3 bytes). Both
// passes classify each byte by IsLiteral alone, so they cannot disagree.
//
// The decoder reads the input as steps: an escape ("%" at a position with at
// least two bytes after it) is a step of three bytes, every other byte a step
// of one, and each step yields one byte. Both passes are instances of one
// walker, DecodeSteps, so they take the same steps; the counting instance
// never looks at the digits.
//
// These are the scalar reference loops: plain, one byte or one step at a
// time, reading only in[0 .. n-1]. A fast path may sit beside them later and
// must agree with them on every input.
#include "codecs/url_component.h"

namespace codecs {

namespace {

// Literal-byte flags, indexed by byte value: 1 for the 65 bytes A-Z a-z 0-9
// - . _ and 0 for all others ("~" and 0x80-0xFF included). Constant data
// rather than a table filled anew in every call: the same 256 flags, no
// work per call, and read-only memory that concurrent calls share race-free.
constexpr uint8_t kLiteral[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x00..0x0F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x10..0x1F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, // 0x20..0x2F  - .
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, // 0x30..0x3F  0-9
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x40..0x4F  A-O
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, // 0x50..0x5F  P-Z _
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x60..0x6F  a-o
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, // 0x70..0x7F  p-z
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x80..0x8F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x90..0x9F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xA0..0xAF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xB0..0xBF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xC0..0xCF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xD0..0xDF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xE0..0xEF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xF0..0xFF
};

// The literal rule, written out by ranges, to check the table against.
constexpr bool IsLiteralByRule(int b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
         b == '.' || b == '_';
}

// True when the table holds exactly the rule's flags, 65 of them set.
constexpr bool LiteralTableMatchesRule() {
  int count = 0;
  for (int b = 0; b < 256; ++b) {
    if (kLiteral[b] != (IsLiteralByRule(b) ? 1 : 0))
      return false;
    count += kLiteral[b];
  }
  return count == 65;
}

static_assert(LiteralTableMatchesRule(), "literal table is the 65 bytes A-Z a-z 0-9 - . _");

// The encoder's digits, indexed by four-bit value: uppercase only.
constexpr char kHexDigits[17] = "0123456789ABCDEF";

// Whether the encoder writes b as itself. The table's upper half is all 0, so
// one lookup stands for "0x7F or below and flagged".
inline bool IsLiteral(uint8_t b) {
  return kLiteral[b] != 0;
}

// Marks a byte that is no hexadecimal digit; above every digit value.
constexpr uint32_t kNoHexDigit = 16;

// The value 0..15 of a hexadecimal digit of either case, kNoHexDigit for any
// other byte. Unsigned wrap-around makes each range test one comparison.
inline uint32_t HexValue(uint8_t c) {
  const uint32_t decimal = uint32_t{c} - '0';
  if (decimal < 10)
    return decimal;
  const uint32_t letter = (uint32_t{c} | 0x20) - 'a'; // folds "A"-"F" onto "a"-"f"
  if (letter < 6)
    return letter + 10;
  return kNoHexDigit;
}

// The byte that the escape "%" high low yields: 16 * high + low, a low digit
// that is no hex digit adding nothing, and "%" itself when the high digit is
// no hex digit. The whole byte is always given, so the write pass never
// leaves bits to whatever the result held before.
inline uint8_t EscapeValue(uint8_t high, uint8_t low) {
  const uint32_t h = HexValue(high);
  if (h == kNoHexDigit)
    return '%';
  const uint32_t l = HexValue(low);
  return static_cast<uint8_t>(l == kNoHexDigit ? h << 4 : (h << 4) | l);
}

// Walks the decoder's steps over in[0 .. n-1] and returns how many bytes they
// yield; with kWrite, also stores each yielded byte at out. A "%" is an escape
// only when n - i > 2, i.e. both of its digits lie inside the input; a short
// escape is thus an ordinary one-byte step, copied like any other byte.
template <bool kWrite> uint32_t DecodeSteps(const uint8_t *in, uint32_t n, uint8_t *out) {
  uint32_t count = 0; // never above i, so it cannot overflow
  uint32_t i = 0;
  while (i < n) {
    uint8_t b = in[i];
    uint32_t step = 1;
    if (b == '%' && n - i > 2) {
      if constexpr (kWrite)
        b = EscapeValue(in[i + 1], in[i + 2]);
      step = 3;
    }
    if constexpr (kWrite)
      out[count] = b;
    ++count;
    i += step;
  }
  return count;
}

} // namespace

// One byte per literal byte, three per other byte; counted wide, so an input
// beyond the frame's range gives a count the frame refuses instead of a wrap.
int64_t URLComponentEncodedSize(const uint8_t *in, uint32_t n, int32_t) {
  uint32_t escaped = 0; // at most n
  for (uint32_t i = 0; i < n; ++i)
    escaped += IsLiteral(in[i]) ? 0 : 1;
  return int64_t{n} + 2 * int64_t{escaped};
}

// Writes each byte as itself or as "%XX", reading exactly n bytes; size is the
// count of URLComponentEncodedSize and is not needed to find the end.
uint8_t *URLComponentEncodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    if (IsLiteral(b)) {
      out[0] = b;
      out += 1;
    } else {
      out[0] = '%';
      out[1] = static_cast<uint8_t>(kHexDigits[b >> 4]);
      out[2] = static_cast<uint8_t>(kHexDigits[b & 15]);
      out += 3;
    }
  }
  return out;
}

// n less 2 for each escape: one byte per step of the walker.
int64_t URLComponentDecodedSize(const uint8_t *in, uint32_t n, int32_t) {
  return DecodeSteps<false>(in, n, nullptr);
}

// Writes one byte per step of the walker, as many as the size pass counted.
uint8_t *URLComponentDecodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t) {
  return out + DecodeSteps<true>(in, n, out);
}

} // namespace codecs
