// quoted_printable.h: the quoted-printable kernels, written once over the
// vector vocabulary of x86_sse.h, x86_avx2.h (with Sse for 16-byte steps) and neon.h.
// Each pass is one template on kWrite: the counting instance is the size
// pass and the writing one the write pass, so that they take the same steps.
//
// Encoding walks the input with the column, 16 bytes a step, and stays in
// vectors across a line: a block's encoded length is 16 plus 2 for each
// escape (one population count of its mask), and while the line has room for
// all of it the block is expanded in registers and written whole, 8 bytes
// by one table lookup (escapes.h). Only near a line's end does the step ask
// where the rules end the line (a hard line break; an escape that would
// start at column 68 or later; a literal that would start at 74 or later):
// running sums of the encoded widths give each byte's column, compared with
// the limits for all 16 at once; the block is kept up to the line's end and
// the next block starts behind it. A literal is a byte of
// IsQuotedPrintableLiteral or a SP or TAB that is followed by a byte other
// than CR and LF, found by classifying the vector and the vector one byte
// further on.
//
// Decoding takes 64-byte blocks. A block without "=" and without a SP or
// TAB before a SP, TAB, CR or LF (spaces that may have to be dropped) is
// copied whole. In a block whose "=" stand at least three bytes apart every
// "=" is a command, so masks tell what each one drops: "=" CR LF, "=" CR and
// "=" LF go whole, an escape keeps its "=" (which takes the escape's byte,
// computed in vectors for every place at once) and drops its two digits;
// the bytes left are kept 8 at a time by one table lookup. Any other block
// is taken a byte at a time up to its first "=" or SP or TAB, which takes
// one step of the plain rules; a SP or TAB before any other byte is kept
// whatever comes before it.
//
// The loops run while 18 bytes (the decoder: a block and 18 bytes; the
// classification reads past the vector, a "=" two bytes) and 64 bytes of
// room (the decoder: a block and 16) are left. The encoder's last bytes go
// to the plain pass from the last place where a line began, where the plain
// pass starts in the same state; the decoder's from where the loop stopped,
// since no run of spaces is left pending there.
#ifndef VELK_CODECS_SIMD_QUOTED_PRINTABLE_H
#define VELK_CODECS_SIMD_QUOTED_PRINTABLE_H

#include <stdint.h>

#include "codecs/byte_rules.h"
#include "codecs/quoted_printable.h"
#include "codecs/simd/escapes.h"
#include "codecs/simd/tables.h"

namespace codecs::simd {
namespace {
namespace quoted_printable {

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
  // Two bytes, stored without touching those behind them.
  void PutPair(uint32_t pair) {
    if (kWrite) {
      out[0] = static_cast<uint8_t>(pair);
      out[1] = static_cast<uint8_t>(pair >> 8);
      out += 2;
    } else {
      count += 2;
    }
  }
  void SoftBreak() {
    PutWord(uint32_t{kQPEquals} | uint32_t{kQPCR} << 8 | uint32_t{kQPLF} << 16, 3);
  }
};

// The byte that an escape with these digits yields: 16 * high + low, a low
// digit that is no hexadecimal digit adding nothing; "=" itself when the
// high one is none.
inline uint8_t QPEscapeByte(uint8_t high, uint8_t low) {
  const uint32_t h = HexValue(high);
  const uint32_t l = HexValue(low);
  if (h == kNoHexDigit)
    return kQPEquals;
  return static_cast<uint8_t>(h * 16 + (l == kNoHexDigit ? 0 : l));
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

// The bytes that the loops need before them (the encoder: 16 and the one
// after them), and the room (the encoder: two 32-byte stores, the second at
// most 24 bytes in, and a line break at most 48 bytes in).
constexpr uint32_t kQPAhead = 18;
constexpr int64_t kQPRoom = 64;

// 0xFF in each byte of v that IsQuotedPrintableLiteral does not hold.
template <class H> VELK_ALWAYS_INLINE typename H::Bytes NotQPLiteralBytes(typename H::Bytes v) {
  typedef typename H::Bytes B;
  const B high = H::Lookup(H::Broadcast(kQuotedPrintableLiteralClass.high), H::HighNibbles(v));
  const B low = H::Lookup(H::Broadcast(kQuotedPrintableLiteralClass.low), H::LowNibbles(v));
  return H::Equal(H::And(high, low), 0);
}

// 0xFF in each byte of v that is SP or TAB.
template <class H> VELK_ALWAYS_INLINE typename H::Bytes SpaceOrTab(typename H::Bytes v) {
  return H::Or(H::Equal(v, kQPSpace), H::Equal(v, kQPTab));
}

// 0xFF in each byte of v that is CR or LF.
template <class H> VELK_ALWAYS_INLINE typename H::Bytes CROrLF(typename H::Bytes v) {
  return H::Or(H::Equal(v, kQPCR), H::Equal(v, kQPLF));
}

// The encoder's classes of the 16 bytes at p (p[16] is read too): 0xFF in
// each byte that is not a literal, the bits of the escapes, and those of the
// hard line breaks (the CR of each CR LF), whose CR and LF are no escapes. A
// literal is a byte of IsQuotedPrintableLiteral, or a SP or TAB followed by
// a byte other than CR and LF.
template <class H> struct QPClasses {
  typename H::Bytes notLiteral;
  uint32_t escaped;
  uint32_t hardBreaks;
};

template <class H> VELK_ALWAYS_INLINE QPClasses<H> ClassifySixteen(const uint8_t *p) {
  typedef typename H::Bytes B;
  const B v = H::Load(p);
  const B next = H::Load(p + 1);
  const B nextLF = H::Equal(next, kQPLF);
  const B keptSpace = H::And(SpaceOrTab<H>(v), H::Equal(H::Or(H::Equal(next, kQPCR), nextLF), 0));
  const B notLiteral = H::And(NotQPLiteralBytes<H>(v), H::Equal(keptSpace, 0));
  // A hard line break's CR and LF (the LF when its CR is in the block) take
  // one byte each: no escapes.
  const uint32_t hard = H::Bits(H::And(H::Equal(v, kQPCR), nextLF));
  return {notLiteral, H::Bits(notLiteral) & ~(hard | hard << 1), hard};
}

// The bytes of 16 that end a line begun `column` characters before them: an
// escape that would start at column 68 or later, a literal that would start
// at column 74 or later. From the running sum s of the encoded widths (1, or
// 3 for an escape) a byte starts at column + s - width, so the test is
// s + (escape ? 4 : 0) >= 75 - column, for all 16 at once.
template <class H>
VELK_ALWAYS_INLINE uint32_t LineEnds(typename H::Bytes notLiteral, uint32_t column) {
  typedef typename H::Bytes B;
  B s = H::Or(H::Splat(1), H::And(notLiteral, H::Splat(2)));
  s = H::Add(s, H::template ShiftUp<1>(s));
  s = H::Add(s, H::template ShiftUp<2>(s));
  s = H::Add(s, H::template ShiftUp<4>(s));
  s = H::Add(s, H::template ShiftUp<8>(s));
  const B key = H::Add(s, H::And(notLiteral, H::Splat(4)));
  return H::Bits(H::AtLeast(
      key, H::Splat(static_cast<uint8_t>(static_cast<uint32_t>(kQPLineFull) + 1 - column))));
}

// Writes the 16 bytes at p in their encoded form, 8 at a time by one table
// lookup each: literals as themselves, the bytes of escaped as escapes, and
// a hard line break's CR and LF as one "=" each, which the caller writes
// over. Stores up to 56 bytes, of which the caller counts those it keeps.
template <class H>
VELK_ALWAYS_INLINE void PutSixteen(const uint8_t *p, typename H::Bytes notLiteral, uint32_t escaped,
                                   uint8_t *out) {
  typedef typename H::Bytes B;
  const B v = H::Load(p);
  const B first = H::Select(notLiteral, H::Splat(kQPEquals), v);
  const B high = H::Lookup(H::Broadcast(HexDigitTable()), H::HighNibbles(v));
  const B low = H::Lookup(H::Broadcast(HexDigitTable()), H::And(v, H::Splat(0x0F)));
  uint8_t *middle = EncodeEight<H>(H::JoinLow(first, high), low, escaped & 0xFF, out);
  EncodeEight<H>(H::JoinHigh(first, high), H::JoinHigh(low, low), escaped >> 8, middle);
}

// An encoded line holds at most this many characters when it has room for a
// whole block: every escape of the block then starts by column 67 and every
// literal by column 69, so no line ends in it.
constexpr uint32_t kQPBlockFits = static_cast<uint32_t>(kQPEscapeBreakColumn) + 2;

// The encoder over the input up to its last bytes, 16 bytes a step and the
// column carried. The block's encoded length is 16 plus 2 for each escape;
// while the line has room for all of it and no hard line break stands in
// it, the block is written whole. Otherwise LineEnds finds, in vectors, the
// first byte at which the rules end the line, and the block is kept up to
// the line's end (a soft line break before an escape or after a literal, or
// the hard line break), and the next block starts behind it. Returns the
// input position where the last line began, sink rewound to the same place.
// H is the 16-byte vocabulary, V the record's widest, for its population
// count.
template <class V, class H, bool kWrite>
uint32_t EncodeBulk(const uint8_t *in, uint32_t n, QPSink<kWrite> &sink, const uint8_t *outEnd) {
  uint32_t i = 0;
  uint32_t column = 0;
  uint32_t lineAt = 0;
  QPSink<kWrite> lineSink = sink;
  while (n - i >= kQPAhead && (!kWrite || outEnd - sink.out >= kQPRoom)) {
    const QPClasses<H> c = ClassifySixteen<H>(in + i);
    if (kWrite)
      PutSixteen<H>(in + i, c.notLiteral, c.escaped, sink.out);
    const uint32_t length = 16 + 2 * V::PopCount(c.escaped);
    uint32_t ends = 0;
    if (c.hardBreaks != 0 || column + length > kQPBlockFits) {
      // Near the line's end: the rules' line ends before the first hard break.
      const uint32_t hardAt = static_cast<uint32_t>(__builtin_ctz(c.hardBreaks | 0x10000u));
      ends = LineEnds<H>(c.notLiteral, column) & ((1u << hardAt) - 1);
    }
    if ((ends | c.hardBreaks) == 0) {
      sink.Advance(length);
      column += length;
      i += 16;
      continue;
    }
    if (ends != 0) {
      // A soft line break: before an escape, after a literal.
      const uint32_t k = static_cast<uint32_t>(__builtin_ctz(ends));
      const uint32_t take = k + (~c.escaped >> k & 1);
      sink.Advance(take + 2 * V::PopCount(c.escaped & ((1u << take) - 1)));
      sink.SoftBreak();
      // The block's bytes after the break start a line, with room for all
      // of them; when they hold no hard break they stay, written again
      // behind the break (16 more bytes read, 56 more stored).
      if ((c.hardBreaks >> take) == 0 && n - i >= 2 * kQPAhead &&
          (!kWrite || outEnd - sink.out >= kQPRoom)) {
        lineAt = i + take;
        lineSink = sink;
        if (kWrite) {
          const QPClasses<H> r = ClassifySixteen<H>(in + i + take);
          PutSixteen<H>(in + i + take, r.notLiteral, r.escaped, sink.out);
        }
        const uint32_t rest = 16 - take + 2 * V::PopCount(c.escaped >> take);
        sink.Advance(rest);
        column = rest;
        i += 16;
        continue;
      }
      i += take;
      column = 0;
    } else {
      // The hard line break, already written as CR LF. The block's bytes
      // after it start a line, with room for all of them; when they hold
      // no other hard break (and the LF is in the block), they stay.
      const uint32_t at = static_cast<uint32_t>(__builtin_ctz(c.hardBreaks));
      if (at < 15 && (c.hardBreaks & (c.hardBreaks - 1)) == 0) {
        const uint32_t rest = 14 - at + 2 * V::PopCount(c.escaped >> (at + 2));
        sink.Advance(at + 2 * V::PopCount(c.escaped & ((1u << at) - 1)));
        sink.PutPair(uint32_t{kQPCR} | uint32_t{kQPLF} << 8);
        lineAt = i + at + 2;
        lineSink = sink;
        sink.Advance(rest);
        column = rest;
        i += 16;
        continue;
      }
      // A CR as the block's last byte: its LF is the next block's first.
      sink.Advance(at + 2 * V::PopCount(c.escaped & ((1u << at) - 1)));
      sink.PutWord(uint32_t{kQPCR} | uint32_t{kQPLF} << 8, 2);
      i += at + 2;
      column = 0;
    }
    lineAt = i;
    lineSink = sink;
  }
  sink = lineSink;
  return lineAt;
}

// One step of the decoder at a stop, where byte i is "=" or a SP or TAB:
// a soft line break or an escape, or the whole run of spaces and tabs, kept
// unless a CR, an LF or the end of the input comes next. Byte i has two
// bytes after it.
template <bool kWrite>
VELK_ALWAYS_INLINE void DecodeStop(const uint8_t *in, uint32_t n, uint32_t &i,
                                   QPSink<kWrite> &sink) {
  if (in[i] == kQPEquals) {
    uint8_t yield = 0;
    bool yields = false;
    i += DecodeEquals(in + i, &yield, &yields);
    if (yields)
      sink.Put(yield);
    return;
  }
  uint32_t end = i;
  while (end < n && (in[end] == kQPSpace || in[end] == kQPTab))
    ++end;
  if (end < n && in[end] != kQPCR && in[end] != kQPLF)
    for (uint32_t k = i; k < end; ++k)
      sink.Put(in[k]);
  i = end;
}

// The decoder over the input up to its last bytes, 64 bytes a block. A block
// without "=" and without a SP or TAB before a SP, TAB, CR or LF is copied
// whole. In a block whose "=" stand at least three bytes apart, every "="
// is a command: "=" CR LF, "=" CR and "=" LF are dropped, and an escape's
// "=" takes its byte and its two digits are dropped, all by masks; the bytes
// that are left are kept 8 at a time by one table lookup. Any other block is
// taken a step at a time up to its first stop. Returns where it stopped. H
// is the 16-byte vocabulary, for the 8-byte compactions.
template <class V, class H, bool kWrite>
uint32_t DecodeBulk(const uint8_t *in, uint32_t n, QPSink<kWrite> &sink, const uint8_t *outEnd) {
  typedef typename H::Bytes HB;
  constexpr uint32_t kWidth = V::kWidth;
  uint64_t carry = 0; // bytes of this block that the block before consumed
  uint32_t i = 0;
  while (n - i >= 64 + kQPAhead && (!kWrite || outEnd - sink.out >= 64 + 16)) {
    uint64_t equals = 0, nextCR = 0, nextLF = 0, secondLF = 0, stops = 0;
#pragma GCC unroll 4
    for (uint32_t k = 0; k < 64; k += kWidth) {
      const typename V::Bytes v = V::Load(in + i + k);
      const typename V::Bytes next = V::Load(in + i + k + 1);
      const typename V::Bytes second = V::Load(in + i + k + 2);
      const typename V::Bytes spaces = V::Or(V::Equal(v, kQPSpace), V::Equal(v, kQPTab));
      const typename V::Bytes nextSpaces =
          V::Or(V::Or(V::Equal(next, kQPSpace), V::Equal(next, kQPTab)),
                V::Or(V::Equal(next, kQPCR), V::Equal(next, kQPLF)));
      equals |= uint64_t{V::Bits(V::Equal(v, kQPEquals))} << k;
      nextCR |= uint64_t{V::Bits(V::Equal(next, kQPCR))} << k;
      nextLF |= uint64_t{V::Bits(V::Equal(next, kQPLF))} << k;
      secondLF |= uint64_t{V::Bits(V::Equal(second, kQPLF))} << k;
      stops |= uint64_t{V::Bits(V::And(spaces, nextSpaces))} << k;
    }
    equals &= ~carry;
    stops &= ~carry;
    if (equals == 0 && stops == 0 && carry == 0) {
      if (kWrite)
#pragma GCC unroll 4
        for (uint32_t k = 0; k < 64; k += kWidth)
          V::Store(sink.out + k, V::Load(in + i + k));
      sink.Advance(64);
      i += 64;
      continue;
    }
    if (stops != 0 || (equals & (equals >> 1)) != 0 || (equals & (equals >> 2)) != 0) {
      // Spaces that may be dropped, or "=" close together: step to the first stop.
      i += carry == 0 ? 0 : (carry == 1 ? 1 : 2);
      carry = 0;
      while (n - i >= kQPAhead && in[i] != kQPEquals && in[i] != kQPSpace && in[i] != kQPTab) {
        sink.Put(in[i]);
        ++i;
      }
      if (n - i >= kQPAhead)
        DecodeStop<kWrite>(in, n, i, sink);
      continue;
    }
    // Every "=" is a command: what each drops, and what spills into the next block.
    const uint64_t softLF = equals & nextLF;
    const uint64_t softCR = equals & nextCR;
    const uint64_t softCRLF = softCR & secondLF;
    const uint64_t escapes = equals & ~nextLF & ~nextCR;
    const uint64_t dropped = carry | softLF | softLF << 1 | softCR | softCR << 1 | softCRLF << 2 |
                             escapes << 1 | escapes << 2;
    carry = (softLF | softCR | escapes) >> 63 | (softCRLF | escapes) >> 62;
    const uint64_t keep = ~dropped;
    if (kWrite) {
#pragma GCC unroll 4
      for (uint32_t g = 0; g < 64; g += kWidth) {
        HB parts[kWidth / 16];
        V::Split(EscapedBytes<V>(in + i + g, kQPEquals), parts);
#pragma GCC unroll 4
        for (uint32_t part = 0; part < kWidth / 16; ++part) {
          const uint32_t bits = static_cast<uint32_t>(keep >> (g + 16 * part));
          const HB source = parts[part];
          sink.out = KeepEight<H>(source, bits & 0xFF, sink.out);
          sink.out = KeepEight<H>(H::JoinHigh(source, source), bits >> 8 & 0xFF, sink.out);
        }
      }
    } else {
      sink.count += V::PopCount(keep);
    }
    i += 64;
  }
  // The digits of an escape at the last block's end belong to it.
  return i + (carry == 0 ? 0 : (carry == 1 ? 1 : 2));
}

// The encoder's size pass: the bulk, then the plain pass from the last line's start.
template <class V, class H> int64_t EncodedSize(const uint8_t *in, uint32_t n, int32_t) {
  QPSink<false> sink{nullptr, 0};
  const uint32_t i = EncodeBulk<V, H, false>(in, n, sink, nullptr);
  return sink.count + QuotedPrintableEncodedSize(in + i, n - i, 0);
}

// The encoder's write pass: the bulk, then the plain pass from the last line's start.
template <class V, class H>
uint8_t *EncodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t size) {
  uint8_t *const outEnd = out + size;
  QPSink<true> sink{out, 0};
  const uint32_t i = EncodeBulk<V, H, true>(in, n, sink, outEnd);
  return QuotedPrintableEncodeWrite(in + i, n - i, 0, sink.out,
                                    static_cast<uint32_t>(outEnd - sink.out));
}

// The decoder's size pass: the bulk, then the plain pass.
template <class V, class H> int64_t DecodedSize(const uint8_t *in, uint32_t n, int32_t) {
  QPSink<false> sink{nullptr, 0};
  const uint32_t i = DecodeBulk<V, H, false>(in, n, sink, nullptr);
  return sink.count + QuotedPrintableDecodedSize(in + i, n - i, 0);
}

// The decoder's write pass: the bulk, then the plain pass.
template <class V, class H>
uint8_t *DecodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t size) {
  uint8_t *const outEnd = out + size;
  QPSink<true> sink{out, 0};
  const uint32_t i = DecodeBulk<V, H, true>(in, n, sink, outEnd);
  return QuotedPrintableDecodeWrite(in + i, n - i, 0, sink.out,
                                    static_cast<uint32_t>(outEnd - sink.out));
}

} // namespace quoted_printable
} // namespace
} // namespace codecs::simd

#endif
