// quoted_printable_steps.h: the scalar pieces that the quoted-printable fast
// paths of every instruction set share, with the rules of the plain passes
// (quoted_printable.cpp): the byte tables, the sink that counts or stores
// the encoder's output, and one "=" of the decoder.
//
// Everything here has internal linkage: each fast-path file gets its own
// copy, compiled for its own instruction set.
#ifndef VELK_CODECS_QUOTED_PRINTABLE_STEPS_H
#define VELK_CODECS_QUOTED_PRINTABLE_STEPS_H

#include <stdint.h>

#include "codecs/byte_classes.h"
#include "codecs/quoted_printable.h"

namespace codecs {
namespace {

struct QPTables {
  uint8_t literal[256]; // 1 for the bytes always written as themselves
  uint8_t hex[256];     // value of a hexadecimal digit of either case, 16 for others
  uint32_t escape[256]; // "=", the two uppercase digits, then a byte written over
};

// The tables of QPTables, computed by the compiler.
constexpr QPTables MakeQPTables() {
  QPTables t{};
  const char digits[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    t.literal[b] = IsQuotedPrintableLiteral(b) ? 1 : 0;
    t.hex[b] = b >= '0' && b <= '9'   ? static_cast<uint8_t>(b - '0')
               : b >= 'A' && b <= 'F' ? static_cast<uint8_t>(b - 'A' + 10)
               : b >= 'a' && b <= 'f' ? static_cast<uint8_t>(b - 'a' + 10)
                                      : 16;
    t.escape[b] = uint32_t{kQPEquals} | uint32_t{static_cast<uint8_t>(digits[b >> 4])} << 8 |
                  uint32_t{static_cast<uint8_t>(digits[b & 15])} << 16;
  }
  return t;
}
inline constexpr QPTables kQPTables = MakeQPTables();

// A 32-bit word stored at any address.
typedef uint32_t QPWordLoose __attribute__((aligned(1), may_alias));

// Where the encoder's output goes: stored (kWrite) or only counted. The
// stores may write up to 3 bytes past what they count, which the caller's
// room allows for.
template <bool kWrite> struct QPSink {
  uint8_t *out;
  int64_t count;
  void Put(uint8_t c) {
    if (kWrite)
      *out++ = c;
    else
      ++count;
  }
  void PutWord(uint32_t word, uint32_t length) {
    if (kWrite) {
      *reinterpret_cast<QPWordLoose *>(out) = word;
      out += length;
    } else {
      count += length;
    }
  }
  // Counts length bytes that the caller stored itself.
  void Advance(uint32_t length) {
    if (kWrite)
      out += length;
    else
      count += length;
  }
  void SoftBreak() {
    PutWord(uint32_t{kQPEquals} | uint32_t{kQPCR} << 8 | uint32_t{kQPLF} << 16, 3);
  }
  void Escape(uint8_t c) { PutWord(kQPTables.escape[c], 3); }
};

// The byte that an escape with these digits yields: 16 * high + low, a low
// digit that is no hexadecimal digit adding nothing; "=" itself when the
// high one is none.
inline uint8_t QPEscapeByte(uint8_t high, uint8_t low) {
  const uint32_t h = kQPTables.hex[high];
  const uint32_t l = kQPTables.hex[low];
  if (h >= 16)
    return kQPEquals;
  return static_cast<uint8_t>(h * 16 + (l < 16 ? l : 0));
}

// One "=" of the decoder at p, with at least two bytes after it: a soft
// line break ("=" CR LF, "=" CR, "=" LF) yields nothing, anything else is an
// escape of the two bytes after the "=". Returns the bytes consumed; sets
// *yield to the byte to write and *yields to whether there is one.
inline uint32_t DecodeEquals(const uint8_t *p, uint8_t *yield, bool *yields) {
  if (p[1] == kQPCR) {
    *yields = false;
    return p[2] == kQPLF ? 3 : 2;
  }
  if (p[1] == kQPLF) {
    *yields = false;
    return 2;
  }
  *yield = QPEscapeByte(p[1], p[2]);
  *yields = true;
  return 3;
}

} // namespace
} // namespace codecs

#endif
