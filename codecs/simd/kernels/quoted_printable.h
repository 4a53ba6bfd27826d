// quoted_printable.h: the quoted-printable kernels, written once over the
// vector vocabulary of x86_sse.h, x86_avx2.h (with Sse for 16-byte steps) and neon.h.
// Each pass is one template on kWrite: the counting instance is the size
// pass and the writing one the write pass, so that they take the same steps.
//
// The encoder stays in vectors across a line: while the line has room for a
// block's whole output and no hard line break stands in it, the block is
// expanded in registers and written whole. Otherwise the step goes on
// without branches, because where the soft line break falls depends on
// every byte before it: running sums of the encoded widths give each byte's
// column, compared with the limits for all bytes at once. A block of 32
// whose bytes behind its first line end might need another soft break is
// taken as two blocks of 16. A SP or TAB is a literal only when a byte other
// than CR and LF follows it, so each vector is classified with the vector
// one byte further on.
//
// The decoder copies a block without "=" and without spaces that may have to
// be dropped whole; in a block whose "=" stand at least three bytes apart
// every "=" is a command, so masks tell what each drops; any other block
// goes a byte at a time to its first "=", SP or TAB, which takes one step of
// the plain rules.
//
// The last bytes, and blocks for which the result has too little room, take
// the same steps in blocks on the stack (short_block.h), filled behind them
// with bytes that decide nothing (CR for the encoder, literals for the
// decoder), and only the bytes that belong to the result are counted and
// copied out; the plain pass takes only what the input's end decides (the
// decoder's trailing run of SP and TAB, or the two bytes after a last "=").
#ifndef VELK_CODECS_SIMD_KERNELS_QUOTED_PRINTABLE_H
#define VELK_CODECS_SIMD_KERNELS_QUOTED_PRINTABLE_H

#include <stdint.h>

#include "codecs/byte_rules.h"
#include "codecs/quoted_printable.h"
#include "codecs/simd/kernels/escapes.h"
#include "codecs/simd/kernels/short_block.h"
#include "codecs/simd/kernels/tables.h"
#include "codecs/simd/vocabulary/words.h"

namespace codecs::simd {
namespace {
namespace quoted_printable {

// A soft line break, "=" CR LF, in the low bytes of a word.
constexpr uint32_t kSoftBreakWord =
    uint32_t{kQPEquals} | uint32_t{kQPCR} << 8 | uint32_t{kQPLF} << 16;

// Where the encoder's output goes: stored (kWrite) or only counted.
template <bool kWrite> struct Sink {
  uint8_t *out;
  int64_t count;
  void Put(uint8_t c) {
    if (kWrite)
      *out++ = c;
    else
      ++count;
  }
  // Counts length bytes that the caller stored itself.
  void Advance(uint32_t length) {
    if (kWrite)
      out += length;
    else
      count += length;
  }
};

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
  *yield = EscapeValue(kQPEquals, p + 1);
  *yields = true;
  return 3;
}

// The bytes that the decoder's loop needs before it (16 and the two after
// them).
constexpr uint32_t kDecoderLookahead = 18;

// A byte of v that IsQuotedPrintableLiteral holds is not 0, the others are.
template <class Isa> VELK_ALWAYS_INLINE typename Isa::Bytes LiteralClasses(typename Isa::Bytes v) {
  typedef typename Isa::Bytes Bytes;
  const Bytes high =
      Isa::Lookup(Isa::Broadcast(kQuotedPrintableLiteralClass.high), Isa::HighNibbles(v));
  const Bytes low =
      Isa::Lookup(Isa::Broadcast(kQuotedPrintableLiteralClass.low), Isa::LowNibbles(v));
  return Isa::And(high, low);
}

// 0xFF in each byte of v that is SP or TAB.
template <class Isa> VELK_ALWAYS_INLINE typename Isa::Bytes SpaceOrTab(typename Isa::Bytes v) {
  return Isa::Or(Isa::Equal(v, kQPSpace), Isa::Equal(v, kQPTab));
}

// The encoder's classes of the Isa::kWidth bytes at p (and the one after
// them): 0xFF in each escaped byte and their bits, and the bits of the hard
// line breaks (the CR of each CR LF). A literal is a byte of
// IsQuotedPrintableLiteral, or a SP or TAB followed by a byte other than CR
// and LF. A hard line break's CR and LF are no escapes: they are written as
// themselves, one column each. The LF of byte 0 is known by the byte before
// it, except at the input's start (kAtStart), where there is none.
template <class Isa> struct Classes {
  typename Isa::Bytes escapes;
  typename Isa::Bytes hardCRs;
  uint64_t escaped;
  uint64_t hardBreaks;
};

template <class Isa, bool kAtStart>
VELK_ALWAYS_INLINE Classes<Isa> ClassifyBlock(const uint8_t *p) {
  typedef typename Isa::Bytes Bytes;
  const Bytes v = Isa::Load(p);
  const Bytes next = Isa::Load(p + 1);
  const Bytes nextLF = Isa::Equal(next, kQPLF);
  const Bytes keptSpace = Isa::AndNot(SpaceOrTab<Isa>(v), Isa::Or(Isa::Equal(next, kQPCR), nextLF));
  const Bytes hardCR = Isa::And(Isa::Equal(v, kQPCR), nextLF);
  Bytes hard;
  if constexpr (kAtStart)
    hard = Isa::Or(hardCR, Isa::template ShiftUp<1>(hardCR));
  else
    hard = Isa::Or(hardCR, Isa::And(Isa::Equal(v, kQPLF), Isa::Equal(Isa::Load(p - 1), kQPCR)));
  // Escaped: no literal byte (no bit in the nibble classes), no kept SP or
  // TAB, no hard line break.
  const Bytes escapes =
      Isa::AndNot(Isa::Equal(LiteralClasses<Isa>(v), 0), Isa::Or(keptSpace, hard));
  return {escapes, hardCR, Isa::Bits(escapes), Isa::Bits(hardCR)};
}

// The bytes of a block that end a line begun `column` characters before it
// (-1 when byte 0 is the LF of a hard line break): an escape that would
// start at column 68 or later, a literal that would start at column 74 or
// later. From the running sum s of the encoded widths (1, or 3 for an
// escape) a byte starts at column + s - width, so the test is
// s + (escape ? 4 : 0) >= 75 - column, for all bytes at once.
template <class Isa>
VELK_ALWAYS_INLINE uint64_t LineEnds(typename Isa::Bytes escapes, int32_t column) {
  typedef typename Isa::Bytes Bytes;
  Bytes s = Isa::Or(Isa::Splat(1), Isa::And(escapes, Isa::Splat(2)));
  s = Isa::Add(s, Isa::template ShiftUp<1>(s));
  s = Isa::Add(s, Isa::template ShiftUp<2>(s));
  s = Isa::Add(s, Isa::template ShiftUp<4>(s));
  s = Isa::Add(s, Isa::template ShiftUp<8>(s));
  if constexpr (Isa::kWidth == 32)
    s = Isa::Add(s, Isa::template ShiftUp<16>(s));
  const Bytes key = Isa::Add(s, Isa::And(escapes, Isa::Splat(4)));
  return Isa::Bits(Isa::AtLeast(key, Isa::Splat(static_cast<uint8_t>(kQPLineFull + 1 - column))));
}

// Writes the 16 bytes at p in their encoded form, 8 at a time by one table
// lookup each: the bytes of escaped as escapes, all others as themselves.
// Stores up to 56 bytes, of which the caller counts those it keeps.
template <class Isa>
VELK_ALWAYS_INLINE void PutSixteen(const uint8_t *p, typename Isa::Bytes escapes, uint32_t escaped,
                                   uint8_t *out) {
  typedef typename Isa::Bytes Bytes;
  const Bytes v = Isa::Load(p);
  const Bytes first = Isa::Select(escapes, Isa::Splat(kQPEquals), v);
  const Bytes high = Isa::Lookup(Isa::Broadcast(HexDigitTable()), Isa::HighNibbles(v));
  const Bytes low = Isa::Lookup(Isa::Broadcast(HexDigitTable()), Isa::And(v, Isa::Splat(0x0F)));
  uint8_t *middle = EncodeEight<Isa>(Isa::JoinLow(first, high), low, escaped & 0xFF, out);
  EncodeEight<Isa>(Isa::JoinHigh(first, high), Isa::JoinHigh(low, low), escaped >> 8, middle);
}

// Writes the 32 bytes at p as PutSixteen does, with 32-byte vectors: the
// lookups of the groups of 8 bytes at 0 and 16 go in one 32-byte lookup,
// each half with its own table, and so do those of the groups at 8 and 24.
// Stores up to 104 bytes.
template <class Wide, class Narrow>
VELK_ALWAYS_INLINE void PutThirtyTwo(const uint8_t *p, typename Wide::Bytes escapes,
                                     uint32_t escaped, uint8_t *out) {
  typedef typename Wide::Bytes Bytes;
  typedef typename Narrow::Bytes Half;
  const Bytes v = Wide::Load(p);
  const Bytes first = Wide::Select(escapes, Wide::Splat(kQPEquals), v);
  const Bytes high = Wide::Lookup(Wide::Broadcast(HexDigitTable()), Wide::HighNibbles(v));
  const Bytes low = Wide::Lookup(Wide::Broadcast(HexDigitTable()), Wide::And(v, Wide::Splat(0x0F)));
  const uint8_t *index0 = kExpand.index[escaped & 0xFF];
  const uint8_t *index1 = kExpand.index[escaped >> 8 & 0xFF];
  const uint8_t *index2 = kExpand.index[escaped >> 16 & 0xFF];
  const uint8_t *index3 = kExpand.index[escaped >> 24];
  // Groups 0 and 2, then 1 and 3: the first 16 and the next 16 output bytes of each.
  const Bytes evenTable = Wide::JoinLow(first, high);
  const Bytes oddTable = Wide::JoinHigh(first, high);
  const Bytes oddLow = Wide::JoinHigh(low, low);
  const Bytes even0 =
      Wide::Lookup32(evenTable, low, Wide::FromHalves(Narrow::Load(index0), Narrow::Load(index2)));
  const Bytes even1 = Wide::Lookup32(
      evenTable, low, Wide::FromHalves(Narrow::Load(index0 + 16), Narrow::Load(index2 + 16)));
  const Bytes odd0 = Wide::Lookup32(oddTable, oddLow,
                                    Wide::FromHalves(Narrow::Load(index1), Narrow::Load(index3)));
  const Bytes odd1 = Wide::Lookup32(
      oddTable, oddLow, Wide::FromHalves(Narrow::Load(index1 + 16), Narrow::Load(index3 + 16)));
  Half e0[2], e1[2], o0[2], o1[2];
  Wide::Split(even0, e0);
  Wide::Split(even1, e1);
  Wide::Split(odd0, o0);
  Wide::Split(odd1, o1);
  // In order, each group's stores past its length written over by the next group:
  uint8_t *at = out;
  Narrow::Store(at, e0[0]);
  Narrow::Store(at + 16, e1[0]);
  at += index0[31];
  Narrow::Store(at, o0[0]);
  Narrow::Store(at + 16, o1[0]);
  at += index1[31];
  Narrow::Store(at, e0[1]);
  Narrow::Store(at + 16, e1[1]);
  at += index2[31];
  Narrow::Store(at, o0[1]);
  Narrow::Store(at + 16, o1[1]);
}

// A block of Isa::kWidth bytes in its encoded form.
template <class Isa, class Narrow>
VELK_ALWAYS_INLINE void PutBlock(const uint8_t *p, const Classes<Isa> &c, uint8_t *out) {
  if constexpr (Isa::kWidth == 32)
    PutThirtyTwo<Isa, Narrow>(p, c.escapes, static_cast<uint32_t>(c.escaped), out);
  else
    PutSixteen<Isa>(p, c.escapes, static_cast<uint32_t>(c.escaped), out);
}

// An encoded line holds at most this many characters when it has room for a
// whole block: every escape of the block then starts by column 67 and every
// literal by column 69, so no line ends in it.
constexpr int32_t kBlockFits = kQPEscapeBreakColumn + 2;

// The encoder's state between blocks: the input position, the column (-1
// after a CR that ended a block, whose LF starts the next), and the output.
template <bool kWrite> struct EncodeState {
  uint32_t i;
  int32_t column;
  Sink<kWrite> sink;
};

// The bytes that a step of Isa needs before it (a block and the byte after
// it; a block of 32 taken as two of 16 reads no further), and its room: a
// block's stores (at most 3 * kWidth + 8 bytes in, 4 * kWidth + 8 at the
// most), or a soft line break behind at most 3 * kWidth bytes of output
// and the 3 vectors moved behind it (6 * kWidth + 3), or two steps of half
// the width.
template <class Isa> constexpr uint32_t kEncodeAhead = Isa::kWidth + 1;
template <class Isa> constexpr int64_t kEncodeRoom = 7 * Isa::kWidth;

// One step of the encoder over the block of Isa::kWidth bytes at st.i. The
// block's encoded length is kWidth plus 2 for each escape, and the block is
// written whole; while the line has room for all of it and no hard line
// break stands in it, that is all. Otherwise one step without branches
// finishes the block: LineEnds finds the first byte before the first hard
// line break at which the rules end the line, and the soft line break goes
// there (before an escape, after a literal); the block's output behind it
// moves 3 places on. The column after the block counts from the last hard
// line break's LF, or the soft break, or goes on. A block of 16 holds at
// most one soft line break, since the bytes behind a line's start take at
// most 45 columns; a block of 32 whose bytes behind its first line end may
// not fit in a line is left, and false returned, for two steps of 16. The
// CR of a hard line break counts as a line's start (it starts the same line
// at any column). A block's last CR leaves the column at -1: its LF is the
// next block's first byte.
//
// left is the number of input bytes from the block's start on; when it is
// kWidth or less, the block holds the input's last byte, the bytes behind
// it (which must be CR, so that the last bytes are classified as at the
// input's end) count for nothing, and no line ends behind the last byte.
template <class Isa, class Wide, class Narrow, bool kWrite, bool kAtStart>
VELK_ALWAYS_INLINE bool EncodeStep(const uint8_t *in, EncodeState<kWrite> &st,
                                   uint32_t left = Isa::kWidth + 1) {
  constexpr uint32_t kWidth = Isa::kWidth;
  constexpr uint64_t kBeyond = uint64_t{1} << kWidth;
  const Classes<Isa> c = ClassifyBlock<Isa, kAtStart>(in + st.i);
  if (kWrite)
    PutBlock<Isa, Narrow>(in + st.i, c, st.sink.out);
  const int32_t length =
      left > kWidth ? static_cast<int32_t>(kWidth + 2 * Isa::CountFlags(c.escapes))
                    : static_cast<int32_t>(left + 2 * Wide::PopCount(c.escaped & LowBits(left)));
  if (!Isa::AnyFlag(c.hardCRs) && st.column + length <= kBlockFits) {
    st.sink.Advance(static_cast<uint32_t>(length));
    st.column += length;
    st.i += kWidth;
    return true;
  }
  // The line's end, before the first hard break: k = kWidth when none; take
  // bytes go before the soft break.
  const uint32_t firstHard = static_cast<uint32_t>(__builtin_ctzll(c.hardBreaks | kBeyond));
  // An escape ends a line before itself, a literal after itself: neither past the input.
  const uint64_t endable = left > kWidth
                               ? ~uint64_t{0}
                               : (c.escaped & LowBits(left)) | (~c.escaped & LowBits(left) >> 1);
  const uint64_t ends =
      LineEnds<Isa>(c.escapes, st.column) & ((uint64_t{1} << firstHard) - 1) & endable;
  const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(ends | kBeyond));
  const uint32_t take = k + static_cast<uint32_t>(~(c.escaped | kBeyond) >> k & 1);
  const uint32_t soft = ends != 0 ? 1 : 0;
  const uint32_t before = take + 2 * Wide::PopCount(c.escaped & ((uint64_t{1} << take) - 1));
  if (kWidth > 16 && (soft | c.hardBreaks) != 0) {
    // Behind the first line end, the rest of the block has to fit in a line.
    const uint32_t reset = soft != 0 ? take : firstHard;
    const uint32_t rest = kWidth - reset + 2 * Wide::PopCount(c.escaped >> reset);
    if (rest > static_cast<uint32_t>(kBlockFits))
      return false;
  }
  if (kWrite) {
    // The block's output behind the break (at most 70 bytes) moves 3 places
    // on, behind the soft break. Done whether or not the line ends here:
    // without a soft break the bytes lie past the block's output, where the
    // next steps write.
    uint8_t *const at = st.sink.out + before;
    const typename Isa::Bytes moved0 = Isa::Load(at);
    const typename Isa::Bytes moved1 = Isa::Load(at + kWidth);
    const typename Isa::Bytes moved2 = Isa::Load(at + 2 * kWidth);
    *reinterpret_cast<U32Loose *>(at) = kSoftBreakWord;
    Isa::Store(at + 3, moved0);
    Isa::Store(at + 3 + kWidth, moved1);
    Isa::Store(at + 3 + 2 * kWidth, moved2);
  }
  st.sink.Advance(static_cast<uint32_t>(length) + 3 * soft);
  const uint32_t lastHard = 63 - static_cast<uint32_t>(__builtin_clzll(c.hardBreaks | 1));
  const int32_t afterHard = static_cast<int32_t>(kWidth - 2 - lastHard) +
                            2 * static_cast<int32_t>(Wide::PopCount(c.escaped >> (lastHard + 2)));
  const int32_t afterSoft = length - static_cast<int32_t>(before);
  st.column = c.hardBreaks != 0 ? afterHard : (soft != 0 ? afterSoft : st.column + length);
  st.i += kWidth;
  return true;
}

// One block of Wide::kWidth bytes; a block of 32 that EncodeStep leaves as two of 16.
// left as EncodeStep takes it.
template <class Wide, class Narrow, bool kWrite, bool kAtStart>
VELK_ALWAYS_INLINE void EncodeBlock(const uint8_t *in, EncodeState<kWrite> &st,
                                    uint32_t left = Wide::kWidth + 1) {
  if constexpr (Wide::kWidth == 16) {
    EncodeStep<Wide, Wide, Narrow, kWrite, kAtStart>(in, st, left);
  } else if (!EncodeStep<Wide, Wide, Narrow, kWrite, kAtStart>(in, st, left)) {
    EncodeStep<Narrow, Wide, Narrow, kWrite, kAtStart>(in, st, left);
    EncodeStep<Narrow, Wide, Narrow, kWrite, false>(in, st, left > 16 ? left - 16 : 0);
  }
}

// The encoder's last blocks: those with fewer than kEncodeAhead bytes of
// input left, and those for which the result has less than kEncodeRoom
// left. Each is encoded in a block on the stack (short_block.h): a block
// with the input's last byte holds the byte before it, its own bytes and CR
// behind them; the output goes to a block of its own, and only its bytes
// that belong to the input are counted and copied.
template <class Wide, class Narrow, bool kWrite>
__attribute__((noinline)) void EncodeLast(const uint8_t *in, uint32_t n, EncodeState<kWrite> &st) {
  constexpr uint32_t kWidth = Wide::kWidth;
  while (st.i < n) {
    const uint32_t left = n - st.i;
    ShortBlock<2 * kWidth> block;
    const uint8_t *from = in;
    uint32_t at = st.i;
    if (left <= kWidth) {
      at = st.i != 0 ? 1 : 0; // the byte before, which tells a hard line break's LF
      FillShort<Wide>(block, kQPCR, in + st.i - at, at + left);
      from = block.bytes;
    }
    ShortBlock<kEncodeRoom<Wide>> out;
    EncodeState<kWrite> local{at, st.column, {out.bytes, 0}};
    if (st.i == 0)
      EncodeBlock<Wide, Narrow, kWrite, true>(from, local, left);
    else
      EncodeBlock<Wide, Narrow, kWrite, false>(from, local, left);
    const auto length =
        static_cast<uint32_t>(kWrite ? local.sink.out - out.bytes : local.sink.count);
    if (kWrite)
      CopyShort(st.sink.out, out.bytes, length);
    st.sink.Advance(length);
    st.column = local.column;
    st.i = AfterBlock(st.i, n, local.i - at);
  }
}

// The encoder over the whole input, a block of Wide::kWidth a step and the
// column carried; the first block is the input's start. Narrow is the 16-byte
// vocabulary.
template <class Wide, class Narrow, bool kWrite>
VELK_ALWAYS_INLINE void Encode(const uint8_t *in, uint32_t n, Sink<kWrite> &sink,
                               const uint8_t *outEnd) {
  EncodeState<kWrite> st{0, 0, sink};
  if (n >= kEncodeAhead<Wide> && (!kWrite || outEnd - st.sink.out >= kEncodeRoom<Wide>)) {
    EncodeBlock<Wide, Narrow, kWrite, true>(in, st);
    while (n - st.i >= kEncodeAhead<Wide> && (!kWrite || outEnd - st.sink.out >= kEncodeRoom<Wide>))
      EncodeBlock<Wide, Narrow, kWrite, false>(in, st);
  }
  EncodeLast<Wide, Narrow, kWrite>(in, n, st);
  sink = st.sink;
}

// One step of the decoder at a stop, where byte i is "=" or a SP or TAB:
// a soft line break or an escape, or the whole run of spaces and tabs, kept
// unless a CR, an LF or the end of the input comes next. Byte i has two
// bytes after it.
template <bool kWrite>
VELK_ALWAYS_INLINE void DecodeStop(const uint8_t *in, uint32_t n, uint32_t &i, Sink<kWrite> &sink) {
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
  // Each byte of the run put as the SP or TAB it is, not copied: a copy
  // loop into a block on the stack would become a call of memcpy.
  if (end < n && in[end] != kQPCR && in[end] != kQPLF)
    for (uint32_t k = i; k < end; ++k)
      sink.Put(in[k] == kQPTab ? kQPTab : kQPSpace);
  i = end;
}

// Whether a block's "=" and spaces need the decoder's steps one at a time:
// a SP or TAB before a SP, TAB, CR or LF (stops), which may be dropped, or
// two "=" within two bytes of each other.
VELK_ALWAYS_INLINE bool NeedsSteps(uint64_t equals, uint64_t stops) {
  return stops != 0 || (equals & (equals >> 1)) != 0 || (equals & (equals >> 2)) != 0;
}

// The bytes that the commands of a block drop, bit i for byte i, when its
// "=" (equals) stand at least three bytes apart, each a command: "=" CR LF,
// "=" CR and "=" LF whole, an escape's two digits (its "=" takes its byte).
// nextCR, nextLF: the bytes one on are CR, LF; secondLF: two on is LF.
// carry holds the bits of this block that the block before consumed, and
// gets those of the next block that this one's commands take.
VELK_ALWAYS_INLINE uint64_t DroppedBytes(uint64_t equals, uint64_t nextCR, uint64_t nextLF,
                                         uint64_t secondLF, uint64_t &carry) {
  const uint64_t softLF = equals & nextLF;
  const uint64_t softCR = equals & nextCR;
  const uint64_t softCRLF = softCR & secondLF;
  const uint64_t escapes = equals & ~nextLF & ~nextCR;
  const uint64_t dropped = carry | softLF | softLF << 1 | softCR | softCR << 1 | softCRLF << 2 |
                           escapes << 1 | escapes << 2;
  carry = (softLF | softCR | escapes) >> 63 | (softCRLF | escapes) >> 62;
  return dropped;
}

// The decoder over the input up to its last bytes, 64 bytes a block. A block
// without "=" and without a SP or TAB before a SP, TAB, CR or LF is copied
// whole. In a block whose "=" stand at least three bytes apart, every "="
// is a command: "=" CR LF, "=" CR and "=" LF are dropped, and an escape's
// "=" takes its byte and its two digits are dropped, all by masks; the bytes
// that are left are kept 8 at a time by one table lookup. Any other block is
// taken a step at a time up to its first stop. Returns where it stopped. Narrow
// is the 16-byte vocabulary, for the 8-byte compactions.
template <class Wide, class Narrow, bool kWrite>
VELK_ALWAYS_INLINE uint32_t DecodeBulk(const uint8_t *in, uint32_t n, Sink<kWrite> &sink,
                                       const uint8_t *outEnd) {
  constexpr uint32_t kWidth = Wide::kWidth;
  uint64_t carry = 0; // bytes of this block that the block before consumed
  uint32_t i = 0;
  // A block while its loads (two bytes past it) and its stores fit.
  while (n - i >= 64 + 2 && (!kWrite || outEnd - sink.out >= 64 + 16)) {
    // The block's masks: each "=", the CR or LF after each byte and the LF
    // two on, and the spaces before a space or a line end (stops).
    uint64_t equals = 0, nextCR = 0, nextLF = 0, secondLF = 0, stops = 0;
#pragma GCC unroll 4
    for (uint32_t k = 0; k < 64; k += kWidth) {
      const typename Wide::Bytes v = Wide::Load(in + i + k);
      const typename Wide::Bytes next = Wide::Load(in + i + k + 1);
      const typename Wide::Bytes second = Wide::Load(in + i + k + 2);
      const typename Wide::Bytes spaces =
          Wide::Or(Wide::Equal(v, kQPSpace), Wide::Equal(v, kQPTab));
      const typename Wide::Bytes nextSpaces =
          Wide::Or(Wide::Or(Wide::Equal(next, kQPSpace), Wide::Equal(next, kQPTab)),
                   Wide::Or(Wide::Equal(next, kQPCR), Wide::Equal(next, kQPLF)));
      equals |= uint64_t{Wide::Bits(Wide::Equal(v, kQPEquals))} << k;
      nextCR |= uint64_t{Wide::Bits(Wide::Equal(next, kQPCR))} << k;
      nextLF |= uint64_t{Wide::Bits(Wide::Equal(next, kQPLF))} << k;
      secondLF |= uint64_t{Wide::Bits(Wide::Equal(second, kQPLF))} << k;
      stops |= uint64_t{Wide::Bits(Wide::And(spaces, nextSpaces))} << k;
    }
    // Bytes that the block before consumed are no command of this one.
    equals &= ~carry;
    stops &= ~carry;
    if (equals == 0 && stops == 0 && carry == 0) {
      // Nothing to drop or decode: the block is copied whole.
      if (kWrite)
#pragma GCC unroll 4
        for (uint32_t k = 0; k < 64; k += kWidth)
          Wide::Store(sink.out + k, Wide::Load(in + i + k));
      sink.Advance(64);
      i += 64;
      continue;
    }
    if (NeedsSteps(equals, stops)) {
      // Spaces that may be dropped, or "=" close together: step to the first stop.
      i += CarriedBytes(carry);
      carry = 0;
      while (n - i >= kDecoderLookahead && in[i] != kQPEquals && in[i] != kQPSpace &&
             in[i] != kQPTab) {
        sink.Put(in[i]);
        ++i;
      }
      if (n - i >= kDecoderLookahead)
        DecodeStop<kWrite>(in, n, i, sink);
      continue;
    }
    // Every "=" is a command: what each drops, and what spills into the next block.
    const uint64_t keep = ~DroppedBytes(equals, nextCR, nextLF, secondLF, carry);
    if (kWrite) {
      sink.out = CompactBlock<Wide, Narrow>(in + i, kQPEquals, keep, sink.out);
    } else {
      sink.count += Wide::PopCount(keep);
    }
    i += 64;
  }
  // The digits of an escape at the last block's end belong to it.
  return i + CarriedBytes(carry);
}

// How many of the n bytes at in the decoder's vector steps may take: all but
// the last ones that the input's end decides (a run of SP and TAB that
// reaches it, an "=" with fewer than two bytes after it), which the plain
// pass takes. Behind them no run of spaces is pending and no escape has
// begun; every "=" before them has two bytes after it, and every run of
// spaces a byte other than SP and TAB.
inline uint32_t DecidedBytes(const uint8_t *in, uint32_t n) {
  uint32_t c = n;
  while (c != 0) {
    const uint8_t last = in[c - 1];
    if (last == kQPSpace || last == kQPTab || last == kQPEquals)
      c -= 1;
    else if (c >= 2 && in[c - 2] == kQPEquals)
      c -= 2;
    else
      break;
  }
  return c;
}

// The fewest last bytes for which the decoder starts a block: the plain
// pass takes fewer in less time.
constexpr uint32_t kLastPlain = 16;

// The decoder's last bytes, from i on, when there are kShortCopyMax or
// fewer: those up to the last place where the input's end decides nothing
// (not in a run of SP and TAB that reaches it, nor among the two bytes
// after a "=") go by DecodeBulk's steps into a block on the stack: read
// where they are while a block and its two bytes are left, else from a
// block on the stack with literals behind them, which come out as
// themselves and are not counted. Returns where the plain pass takes over:
// there no run of spaces is pending and no escape has begun.
template <class Wide, class Narrow, bool kWrite>
inline uint32_t DecodeLast(const uint8_t *in, uint32_t n, uint32_t i, Sink<kWrite> &sink) {
  if (n - i > kShortCopyMax)
    return i;
  const uint32_t c = DecidedBytes(in + i, n - i);
  if (c == 0)
    return i;
  constexpr uint32_t kBlock = 2 * kShortCopyMax;
  ShortBlock<kBlock> block;
  const uint8_t *from = in + i;
  uint32_t length = c;
  if (c < 64 + 2) {
    // The literals behind the bytes let DecodeBulk start a block while more
    // than kLastPlain of them are left; it may step on over literals.
    FillShort<Wide>(block, 'a', in + i, c);
    from = block.bytes;
    length = c + 64 + 2 - kLastPlain;
  }
  ShortBlock<kBlock> out;
  Sink<kWrite> local{out.bytes, 0};
  const uint32_t end = DecodeBulk<Wide, Narrow, kWrite>(from, length, local, out.bytes + kBlock);
  const uint32_t taken = end < c ? end : c;
  const auto written =
      static_cast<uint32_t>((kWrite ? local.out - out.bytes : local.count) - (end - taken));
  if (kWrite)
    CopyShort(sink.out, out.bytes, written);
  sink.Advance(written);
  return i + taken;
}

// The encoder's size pass.
template <class Wide, class Narrow> int64_t EncodedSize(const uint8_t *in, uint32_t n, int32_t) {
  Sink<false> sink{nullptr, 0};
  Encode<Wide, Narrow, false>(in, n, sink, nullptr);
  return sink.count;
}

// The encoder's write pass.
template <class Wide, class Narrow>
uint8_t *EncodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t size) {
  Sink<true> sink{out, 0};
  Encode<Wide, Narrow, true>(in, n, sink, out + size);
  return sink.out;
}

// The decoder's size pass: the bulk, its last bytes, then the plain pass.
template <class Wide, class Narrow> int64_t DecodedSize(const uint8_t *in, uint32_t n, int32_t) {
  Sink<false> sink{nullptr, 0};
  const uint32_t i = DecodeLast<Wide, Narrow, false>(
      in, n, DecodeBulk<Wide, Narrow, false>(in, n, sink, nullptr), sink);
  return sink.count + codecs::quoted_printable::DecodedSize(in + i, n - i, 0);
}

// The decoder's write pass: the bulk, its last bytes, then the plain pass.
template <class Wide, class Narrow>
uint8_t *DecodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t size) {
  uint8_t *const outEnd = out + size;
  Sink<true> sink{out, 0};
  const uint32_t i = DecodeLast<Wide, Narrow, true>(
      in, n, DecodeBulk<Wide, Narrow, true>(in, n, sink, outEnd), sink);
  return codecs::quoted_printable::DecodeWrite(in + i, n - i, 0, sink.out,
                                               static_cast<uint32_t>(outEnd - sink.out));
}

} // namespace quoted_printable
} // namespace
} // namespace codecs::simd

#endif
