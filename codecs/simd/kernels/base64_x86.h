// base64_x86.h: the Base64 kernels for x86, written once for the 16-byte
// (Sse) and 32-byte (Avx2) vocabularies; the steps that only Base64 needs
// (spreading groups of three, packing triples) stay here, out of the
// vocabularies. Include after the vocabularies, inside an x86
// instruction-set region.
//
// Lines are written whole, the last block of a line ending where the line
// ends and writing some characters again: one more overlapping store costs
// less than a short tail. Without line breaks the blocks load from 4 bytes
// before their groups so that one lookup spreads both halves; the last
// whole groups load none behind them instead, so no load leaves the input.
//
// A decoder vector with one run of bytes outside the alphabet (a line
// break) is joined over the run and decoded whole, so other writers' line
// breaks cost a load, not a step a character at a time. The size pass tests
// four vectors at once by the minimum of their classification, since
// nearly every step holds alphabet characters only.
//
// Neither pass reads outside the input or writes outside the result: a
// vector store is made only where the result has a full vector of room, and
// what a store writes past its part is written again by the next steps. The
// write passes leave the plain passes only what they alone decide (a short
// last group, padding, the last line's end); the size pass counts the end
// of the input itself, in the pair of vectors that ends there.
#ifndef VELK_CODECS_SIMD_KERNELS_BASE64_X86_H
#define VELK_CODECS_SIMD_KERNELS_BASE64_X86_H

#include <stdint.h>

#include "codecs/base64.h"
#include "codecs/byte_rules.h"
#include "codecs/cpu.h"
#include "codecs/simd/kernels/base64.h"
#include "codecs/simd/kernels/tables.h"
#include "codecs/simd/vocabulary/words.h"

namespace codecs::simd {
namespace {
namespace base64 {

// The input bytes of one encoding block of Isa: three for every four
// characters of a vector.
template <class Isa> constexpr uint32_t kEncodeIn = Isa::kWidth / 4 * 3;

// The groups of three of one block at in spread to one 32-bit word each,
// the group's bytes 1, 0, 2, 1 from low to high. Sse: 12 bytes by one
// 16-byte load (4 readable bytes behind the block); Avx2: 24 bytes, 12 in
// each half, by two 16-byte loads (the same 4 bytes behind).
template <class Isa> VELK_ALWAYS_INLINE typename Isa::Bytes SpreadGroups(const uint8_t *in) {
  if constexpr (Isa::kWidth == 16) {
    return Isa::Lookup(Isa::Load(in), Isa::Load(kEncodeSpread));
  } else {
    typedef typename Isa::Half Half;
    return Isa::Lookup(Isa::FromHalves(Half::Load(in), Half::Load(in + 12)),
                       Isa::Broadcast(kEncodeSpread));
  }
}

// The same where the 4 bytes before in are readable too: for Avx2 one
// 32-byte load from 4 bytes before in, so that the high half holds bytes
// 12..27 and the low half bytes -4..11, the low half's indices 4 higher; no
// gain for Sse.
template <class Isa>
VELK_ALWAYS_INLINE typename Isa::Bytes SpreadGroupsAfterFour(const uint8_t *in) {
  if constexpr (Isa::kWidth == 16)
    return SpreadGroups<Isa>(in);
  else
    return Isa::Lookup(Isa::Load(in - 4), Isa::Load(kEncodeSpreadAfterFour));
}

// The same where nothing behind the block may be read, but the 4 bytes
// before in may: loads that start 4 bytes early, their indices 4 higher
// (the low half of kEncodeSpreadAfterFour).
template <class Isa> VELK_ALWAYS_INLINE typename Isa::Bytes SpreadGroupsAtEnd(const uint8_t *in) {
  if constexpr (Isa::kWidth == 16) {
    return Isa::Lookup(Isa::Load(in - 4), Isa::Load(kEncodeSpreadAfterFour));
  } else {
    typedef typename Isa::Half Half;
    return Isa::Lookup(Isa::FromHalves(Half::Load(in - 4), Half::Load(in + 8)),
                       Isa::Broadcast(kEncodeSpreadAfterFour));
  }
}

// The 3 bytes in the low end of each 32-bit word moved to the front in
// order: 12 bytes of 16 for Sse (the last 4 become 0); for Avx2 both halves
// packed so, then their 12 bytes joined into the first 24 (the last 8 are
// left over).
template <class Isa> VELK_ALWAYS_INLINE typename Isa::Bytes PackTriples(typename Isa::Bytes words) {
  if constexpr (Isa::kWidth == 16)
    return Isa::Lookup(words, Isa::Load(kTripleOrder));
  else
    return Isa::PermuteWords(Isa::Lookup(words, Isa::Broadcast(kTripleOrder)), kTripleWords);
}

// Encodes kEncodeIn<Isa> bytes at in (reading 4 more, and with kAfterFour 4
// before) into Isa::kWidth characters.
template <class Isa, bool kAfterFour>
VELK_ALWAYS_INLINE typename Isa::Bytes EncodeBlock(const uint8_t *in);

// The characters of the groups of three bytes, one group in each 32-bit word
// (the bytes 1, 0, 2, 1 from low to high).
template <class Isa>
VELK_ALWAYS_INLINE typename Isa::Bytes EncodeGroups(typename Isa::Bytes groups) {
  typedef typename Isa::Bytes Bytes;
  // Per 32-bit word: values 0 and 2 shifted down by 10 and 6 bits in their
  // 16-bit halves, values 1 and 3 shifted up by 4 and 8.
  const Bytes first = Isa::MulHi16(groups & Isa::Splat32(0x0FC0FC00), Isa::Splat32(0x04000040));
  const Bytes second = Isa::MulLo16(groups & Isa::Splat32(0x003F03F0), Isa::Splat32(0x01000010));
  const Bytes values = first | second;
  // EncodeShiftIndex: a true comparison is 0xFF, so subtracting it adds 1.
  // The values are below 64, so a signed compare (one instruction) serves.
  const Bytes index = Isa::SubSat(values, Isa::Splat(51)) - Isa::AboveSigned(values, 25);
  return values + Isa::Lookup(Isa::Broadcast(kBase64EncodeShift), index);
}

template <class Isa, bool kAfterFour>
VELK_ALWAYS_INLINE typename Isa::Bytes EncodeBlock(const uint8_t *in) {
  return EncodeGroups<Isa>(kAfterFour ? SpreadGroupsAfterFour<Isa>(in) : SpreadGroups<Isa>(in));
}

// Encodes kEncodeIn<Isa> bytes at in, reading none behind them but 4 before.
template <class Isa> VELK_ALWAYS_INLINE typename Isa::Bytes EncodeBlockAtEnd(const uint8_t *in) {
  return EncodeGroups<Isa>(SpreadGroupsAtEnd<Isa>(in));
}

// Writes one line of lineIn bytes (at least kEncodeIn<Wide>, a multiple of 3)
// as its characters, reading at most 4 bytes behind the line, and with
// kAfterFour 4 before it; Narrow is the 16-byte vocabulary, for the line's end.
template <class Wide, class Narrow, bool kAfterFour>
VELK_ALWAYS_INLINE void EncodeLine(const uint8_t *in, uint32_t lineIn, uint8_t *out) {
  Wide::Store(out, EncodeBlock<Wide, kAfterFour>(in));
  uint32_t j = kEncodeIn<Wide>;
  uint8_t *o = out + Wide::kWidth;
  for (; lineIn - j >= kEncodeIn<Wide>; j += kEncodeIn<Wide>, o += Wide::kWidth)
    Wide::Store(o, EncodeBlock<Wide, true>(in + j));
  const uint32_t rest = lineIn - j;
  if (rest == 0)
    return;
  // One block that ends at the end of the line; the smaller one when it is enough.
  if (rest > kEncodeIn<Narrow>) {
    const uint32_t at = lineIn - kEncodeIn<Wide>;
    Wide::Store(out + at / 3 * 4, EncodeBlock<Wide, kAfterFour>(in + at));
  } else {
    const uint32_t at = lineIn - kEncodeIn<Narrow>;
    Narrow::Store(out + at / 3 * 4, EncodeBlock<Narrow, false>(in + at));
  }
}

// Writes whole lines of lineIn bytes (kLineIn when it is not 0, so that the
// steps within a line are fixed when the module is built), each with its
// CR LF, while 4 more bytes are readable behind the line; returns the bytes
// consumed and advances out.
template <class Wide, class Narrow, uint32_t kLineIn>
VELK_ALWAYS_INLINE uint32_t EncodeLines(const uint8_t *in, uint32_t n, uint32_t lineIn,
                                        uint8_t *&out) {
  if (kLineIn != 0)
    lineIn = kLineIn;
  const uint32_t width = lineIn / 3 * 4;
  uint32_t i = 0;
  for (; n - i >= lineIn + 4; i += lineIn) {
    if (i == 0)
      EncodeLine<Wide, Narrow, false>(in, lineIn, out);
    else
      EncodeLine<Wide, Narrow, true>(in + i, lineIn, out);
    out += width;
    out[0] = '\r';
    out[1] = '\n';
    out += 2;
  }
  return i;
}

// Encodes the whole groups from i to groupsEnd by blocks that read nothing
// behind them but 4 bytes before, none starting before lowest (at least 4;
// a line's start, so that no block writes over a CR LF): the last one ends
// at groupsEnd and writes some characters again. Advances i and out to
// groupsEnd; when the last block would start before lowest, no block has
// been written, and i and out stay where they are (only a few groups are
// left then, and the plain pass takes them).
template <class Wide, class Narrow>
VELK_ALWAYS_INLINE void EncodeLastGroups(const uint8_t *in, uint32_t lowest, uint32_t groupsEnd,
                                         uint32_t &i, uint8_t *&out) {
  for (; groupsEnd - i >= kEncodeIn<Wide>; i += kEncodeIn<Wide>, out += Wide::kWidth)
    Wide::Store(out, EncodeBlockAtEnd<Wide>(in + i));
  uint32_t rest = groupsEnd - i;
  if (rest > kEncodeIn<Narrow> && groupsEnd >= lowest + kEncodeIn<Wide>) {
    const uint32_t at = groupsEnd - kEncodeIn<Wide>;
    Wide::Store(out - (i - at) / 3 * 4, EncodeBlockAtEnd<Wide>(in + at));
  } else {
    for (; groupsEnd - i >= kEncodeIn<Narrow>; i += kEncodeIn<Narrow>, out += Narrow::kWidth)
      Narrow::Store(out, EncodeBlockAtEnd<Narrow>(in + i));
    rest = groupsEnd - i;
    if (rest == 0)
      return;
    // After a block above, at is at least lowest.
    if (groupsEnd < lowest + kEncodeIn<Narrow>)
      return;
    const uint32_t at = groupsEnd - kEncodeIn<Narrow>;
    Narrow::Store(out - (i - at) / 3 * 4, EncodeBlockAtEnd<Narrow>(in + at));
  }
  out += rest / 3 * 4;
  i = groupsEnd;
}

// The encoder's write pass: whole lines (or, without line breaks, pairs of
// blocks) in vectors, the rest by the plain pass from a line's start; Narrow is
// the 16-byte vocabulary (Wide itself, or Avx2's halves).
template <class Wide, class Narrow>
uint8_t *EncodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out, uint32_t size) {
  uint8_t *const start = out;
  const int32_t width = codecs::LineWidth(lineWrap);
  uint32_t i = 0;
  if (width <= 0) {
    // The first block cannot read before the input; all others can.
    if (n >= kEncodeIn<Wide> + 4) {
      Wide::Store(out, EncodeBlock<Wide, false>(in));
      i = kEncodeIn<Wide>;
      out += Wide::kWidth;
    }
    for (; n - i >= 4 * kEncodeIn<Wide> + 4; i += 4 * kEncodeIn<Wide>, out += 4 * Wide::kWidth) {
      Wide::Store(out, EncodeBlock<Wide, true>(in + i));
      Wide::Store(out + Wide::kWidth, EncodeBlock<Wide, true>(in + i + kEncodeIn<Wide>));
      Wide::Store(out + 2 * Wide::kWidth, EncodeBlock<Wide, true>(in + i + 2 * kEncodeIn<Wide>));
      Wide::Store(out + 3 * Wide::kWidth, EncodeBlock<Wide, true>(in + i + 3 * kEncodeIn<Wide>));
    }
    for (; n - i >= kEncodeIn<Wide> + 4; i += kEncodeIn<Wide>, out += Wide::kWidth)
      Wide::Store(out, EncodeBlock<Wide, true>(in + i));
    // The last whole groups (the first block lets them read 4 bytes before).
    if (i != 0)
      EncodeLastGroups<Wide, Narrow>(in, 4, i + (n - i) / 3 * 3, i, out);
  } else {
    const uint32_t lineIn = static_cast<uint32_t>(width) / 4 * 3;
    if (width == 76)
      i = EncodeLines<Wide, Narrow, 57>(in, n, lineIn,
                                        out); // the default width, with its steps fixed
    else if (lineIn >= kEncodeIn<Wide>)
      i = EncodeLines<Wide, Narrow, 0>(in, n, lineIn, out);
    // The whole groups of a last line that the input does not fill, unless
    // a short group after them fills it: that line's CR LF, and any line
    // with fewer than 4 bytes behind it, are the plain pass's, which starts
    // at a line's start.
    const uint32_t rest = n - i;
    const uint32_t groups = rest / 3;
    if (i != 0 && rest < lineIn && (rest % 3 == 0 || groups + 1 < lineIn / 3))
      EncodeLastGroups<Wide, Narrow>(in, i, i + groups * 3, i, out);
  }
  const uint32_t written = static_cast<uint32_t>(out - start);
  return codecs::base64::EncodeWrite(in + i, n - i, lineWrap, out, size - written);
}

// The decoder's size pass: alphabet characters before the first "=", in
// chunks of up to 63 steps of four vectors. A chunk's steps are first
// classified alone: the unsigned minimum of the four vectors' class bits has
// a 0 byte exactly when one of them holds a byte outside the alphabet ("="
// among them), so a step of alphabet characters costs two lookups a vector
// and one test. From the first step that fails the test (at a line break,
// say) to the chunk's end, the steps look for "=" and count the bytes
// outside the alphabet in byte lanes (up to 4 a step, so 63 steps fit in a
// byte) without the test. The step with the first "=" is counted up to it,
// two vectors at a time. The last bytes are counted in the pair of vectors
// that ends at the end of the input, without the bytes before i; only inputs
// shorter than a pair go by the plain rule.
template <class Isa> int64_t DecodedSize(const uint8_t *in, uint32_t n, int32_t) {
  typedef typename Isa::Bytes Bytes;
  constexpr uint32_t kWidth = Isa::kWidth;
  constexpr uint32_t kStep = 4 * kWidth;
  constexpr uint32_t kStepsPerSum = 63;
  constexpr uint64_t kAll = kPairBits<Isa>;
  uint64_t count = 0;
  uint32_t i = 0;
  // Chunks of at most kStepsPerSum steps, so that no byte lane overflows.
  for (;;) {
    uint32_t steps = (n - i) / kStep;
    if (steps == 0)
      break;
    if (steps > kStepsPerSum)
      steps = kStepsPerSum;
    // Steps of alphabet characters only: one test of four vectors.
    uint32_t s = 0;
    for (; s < steps; ++s, i += kStep) {
      const Bytes a = AlphabetClass<Isa>(Isa::Load(in + i));
      const Bytes b = AlphabetClass<Isa>(Isa::Load(in + i + kWidth));
      const Bytes c = AlphabetClass<Isa>(Isa::Load(in + i + 2 * kWidth));
      const Bytes d = AlphabetClass<Isa>(Isa::Load(in + i + 3 * kWidth));
      if (Isa::Bits(Isa::Equal(Isa::Min(Isa::Min(a, b), Isa::Min(c, d)), 0)) != 0)
        break;
    }
    // The chunk's other steps: the bytes outside the alphabet counted in
    // byte lanes, up to the step with the first "=".
    Bytes outside = Bytes{};
    for (; s < steps; ++s, i += kStep) {
      const Bytes a = Isa::Load(in + i);
      const Bytes b = Isa::Load(in + i + kWidth);
      const Bytes c = Isa::Load(in + i + 2 * kWidth);
      const Bytes d = Isa::Load(in + i + 3 * kWidth);
      const Bytes equals = Isa::Equal(a, kBase64Pad) | Isa::Equal(b, kBase64Pad) |
                           Isa::Equal(c, kBase64Pad) | Isa::Equal(d, kBase64Pad);
      if (Isa::Bits(equals) != 0)
        break;
      // Each 0xFF subtracted adds 1 to its lane.
      outside = outside - Isa::Equal(AlphabetClass<Isa>(a), 0) -
                Isa::Equal(AlphabetClass<Isa>(b), 0) - Isa::Equal(AlphabetClass<Isa>(c), 0) -
                Isa::Equal(AlphabetClass<Isa>(d), 0);
    }
    count += uint64_t{s} * kStep - Isa::SumBytes(outside);
    if (s < steps) {
      // The step at i holds an "=".
      if (!CountPair<Isa>(in + i, kAll, count))
        CountPair<Isa>(in + i + 2 * kWidth, kAll, count);
      return static_cast<int64_t>(3 * count / 4);
    }
  }
  // Fewer than a step left: one more pair, then the pair that ends at n.
  if (n - i >= 2 * kWidth) {
    if (CountPair<Isa>(in + i, kAll, count))
      return static_cast<int64_t>(3 * count / 4);
    i += 2 * kWidth;
  }
  if (i == n)
    return static_cast<int64_t>(3 * count / 4);
  if (n >= 2 * kWidth) {
    // i - t is below 2 * kWidth: the pair holds at least one byte after i.
    const uint32_t t = n - 2 * kWidth;
    CountPair<Isa>(in + t, (kAll << (i - t)) & kAll, count);
    return static_cast<int64_t>(3 * count / 4);
  }
  // An input shorter than a pair: by the plain rule.
  for (; i < n && in[i] != kBase64Pad; ++i)
    count += InAlphabet(in[i]) ? 1 : 0;
  return static_cast<int64_t>(3 * count / 4);
}

// Values 0..63 of a vector of alphabet characters, packed four to three
// bytes at the front; other bytes give bytes that the caller does not keep.
template <class Isa> VELK_ALWAYS_INLINE typename Isa::Bytes DecodeBlock(typename Isa::Bytes chars) {
  typedef typename Isa::Bytes Bytes;
  const Bytes slash = reinterpret_cast<Bytes>(chars == '/'); // 0xFF: one index lower
  const Bytes values =
      chars + Isa::Lookup(Isa::Broadcast(kBase64DecodeShift), Isa::HighNibbles(chars) + slash);
  // 16-bit words of two values (6 + 6 bits), then 32-bit words of four.
  const Bytes pairs = Isa::PairSums(values, Isa::Splat32(0x01400140));
  const Bytes quads = Isa::WordSums(pairs, Isa::Splat32(0x00011000));
  return PackTriples<Isa>(quads);
}

// One step of the decoder's write pass over the vector at p, which has
// kWidth readable bytes, with kWidth bytes of room at out: a whole vector of
// alphabet characters, or one joined over a run of other bytes, or the whole
// quads before such bytes, or one quad split by them, or the run itself.
template <class Isa> void DecodeStep(const uint8_t *&p, const uint8_t *end, uint8_t *&out) {
  typedef typename Isa::Bytes Bytes;
  constexpr uint32_t kWidth = Isa::kWidth;
  const Bytes chars = Isa::Load(p);
  const uint32_t outside = OutsideAlphabet<Isa>(chars);
  if (outside == 0) {
    Isa::Store(out, DecodeBlock<Isa>(chars));
    p += kWidth;
    out += kWidth / 4 * 3;
    return;
  }
  const uint32_t first = static_cast<uint32_t>(__builtin_ctz(outside));
  // The bits above the vector are set, so a run to its end stops there.
  const uint64_t inside = ~uint64_t{outside} >> first; // bit 0 is clear
  const uint32_t run = static_cast<uint32_t>(__builtin_ctzll(inside));
  // One run of bytes outside the alphabet: join the characters before it to
  // those after it, loaded again behind it, and decode a whole vector when
  // all of those are alphabet characters.
  if (static_cast<uint64_t>(end - p) >= kWidth + run) {
    const Bytes after = Isa::Load(p + run);
    if ((OutsideAlphabet<Isa>(after) >> first) == 0) {
      Isa::Store(out, DecodeBlock<Isa>(Isa::Select(Isa::FirstBytes(first), chars, after)));
      p += kWidth + run;
      out += kWidth / 4 * 3;
      return;
    }
  }
  // Otherwise the whole quads before the run, then the run or a split quad.
  const uint32_t whole = first & ~3u; // characters of the whole quads before it
  if (whole != 0) {
    Isa::Store(out, DecodeBlock<Isa>(chars));
    out += whole / 4 * 3;
  }
  if (whole != first) {
    // A quad is split by the bytes outside the alphabet: one character at a time.
    p += whole;
    if (whole == 0)
      DecodeQuadByBytes(p, end, out);
    return;
  }
  // Step over the run of bytes outside the alphabet that starts at first.
  p += first + run;
}

// Decodes the two vectors at p joined over a run of kRun bytes outside the
// alphabet that starts at first (below 2 * kWidth): the characters before
// first, then those from first + kRun on, loaded again behind it. The run's
// length is a constant here, so that where the next window starts does not
// wait for this window's classification: the processor predicts the branch
// that chose kRun and runs ahead. False, with nothing done, when the bytes
// behind the window that take the run's place are not all alphabet
// characters.
template <class Isa, uint32_t kRun>
VELK_ALWAYS_INLINE bool DecodeJoined(const uint8_t *&p, uint8_t *&out, typename Isa::Bytes a,
                                     typename Isa::Bytes b, uint32_t first) {
  typedef typename Isa::Bytes Bytes;
  constexpr uint32_t kWidth = Isa::kWidth;
  constexpr uint32_t kOut = kWidth / 4 * 3;
  const Bytes behind = Isa::Load(p + kWidth + kRun);
  if ((OutsideAlphabet<Isa>(behind) >> (kWidth - kRun)) != 0)
    return false;
  // Joined by masks, so where the run falls costs no branch: the mask of a
  // vector that the run lies behind keeps it whole, that of one it lies
  // before keeps nothing of it.
  const uint32_t firstLow = first < kWidth ? first : kWidth;
  const uint32_t firstHigh = first < kWidth ? 0 : first - kWidth;
  const Bytes low = Isa::Select(Isa::FirstBytes(firstLow), a, Isa::Load(p + kRun));
  const Bytes high = Isa::Select(Isa::FirstBytes(firstHigh), b, behind);
  Isa::Store(out, DecodeBlock<Isa>(low));
  Isa::Store(out + kOut, DecodeBlock<Isa>(high));
  p += 2 * kWidth + kRun;
  out += 2 * kOut;
  return true;
}

// Two vectors at p, 2 * kWidth readable bytes and as many bytes of room:
// decodes them when they are alphabet characters, or when they hold one run
// of one or two other bytes (a line break, LF or CR LF) and the bytes just
// behind the window are readable. False, with nothing done, otherwise.
template <class Isa> bool DecodeWindow(const uint8_t *&p, const uint8_t *end, uint8_t *&out) {
  typedef typename Isa::Bytes Bytes;
  constexpr uint32_t kWidth = Isa::kWidth;
  constexpr uint32_t kOut = kWidth / 4 * 3;
  const Bytes a = Isa::Load(p);
  const Bytes b = Isa::Load(p + kWidth);
  const uint64_t outside = OutsideAlphabet<Isa>(a) | uint64_t{OutsideAlphabet<Isa>(b)} << kWidth;
  if (outside == 0) {
    Isa::Store(out, DecodeBlock<Isa>(a));
    Isa::Store(out + kOut, DecodeBlock<Isa>(b));
    p += 2 * kWidth;
    out += 2 * kOut;
    return true;
  }
  if (end - p < 2 * kWidth + 2)
    return false;
  // One run of one or two bytes: the bits from first on are 1 or 3.
  const uint32_t first = static_cast<uint32_t>(__builtin_ctzll(outside));
  const uint64_t runBits = outside >> first;
  if (runBits == 3)
    return DecodeJoined<Isa, 2>(p, out, a, b, first);
  if (runBits == 1)
    return DecodeJoined<Isa, 1>(p, out, a, b, first);
  return false;
}

// Blocks of the layout decoder (DecodeLayout, above): one vector of kWidth
// alphabet characters decoded, unclassified, into the first 3 / 4 of a
// vector stored at out, so kWidth bytes of room are needed; and four such
// vectors, for text without line breaks.
template <class Isa> struct TrustedVector {
  static constexpr uint32_t kChars = Isa::kWidth;
  static constexpr uint32_t kSpare = Isa::kWidth;
  static VELK_ALWAYS_INLINE void Decode(const uint8_t *p, uint8_t *out) {
    Isa::Store(out, DecodeBlock<Isa>(Isa::Load(p)));
  }
};

// The same block, stored exactly: the 3 / 4 of a vector that DecodeBlock
// keeps, in 64-bit words and a last 32-bit one.
template <class Isa> struct ExactVector {
  static constexpr uint32_t kChars = Isa::kWidth;
  static constexpr uint32_t kSpare = 0;
  static VELK_ALWAYS_INLINE void Decode(const uint8_t *p, uint8_t *out) {
    constexpr uint32_t kOut = Isa::kWidth / 4 * 3;
    U8x16 parts[Isa::kWidth / 16];
    Isa::Split(DecodeBlock<Isa>(Isa::Load(p)), parts);
    for (uint32_t k = 0; k < kOut / 8; ++k)
      *reinterpret_cast<U64Loose *>(out + 8 * k) = reinterpret_cast<U64x2>(parts[k / 2])[k % 2];
    if (kOut % 8 != 0)
      *reinterpret_cast<U32Loose *>(out + kOut - 4) =
          reinterpret_cast<U32x4>(parts[kOut / 16])[kOut % 16 / 4 - 1];
  }
};

template <class Isa> struct TrustedFourVectors {
  static constexpr uint32_t kChars = 4 * Isa::kWidth;
  static constexpr uint32_t kSpare = Isa::kWidth;
  static VELK_ALWAYS_INLINE void Decode(const uint8_t *p, uint8_t *out) {
    constexpr uint32_t kOut = Isa::kWidth / 4 * 3;
    TrustedVector<Isa>::Decode(p, out);
    TrustedVector<Isa>::Decode(p + Isa::kWidth, out + kOut);
    TrustedVector<Isa>::Decode(p + 2 * Isa::kWidth, out + 2 * kOut);
    TrustedVector<Isa>::Decode(p + 3 * Isa::kWidth, out + 3 * kOut);
  }
};

// The decoder's write pass. On the encoder's own layout, lines in vectors
// without classification; then windows of two vectors, then single vectors,
// while the result has that much room, and the rest by the plain pass.
// Every step consumes whole quads, so the plain pass takes over at a quad's
// start with the remaining size, exactly as if it had run from the start.
template <class Wide, class Narrow>
uint8_t *DecodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t size) {
  constexpr uint32_t kWidth = Wide::kWidth;
  const uint8_t *p = in;
  const uint8_t *const end = in + n;
  uint8_t *const start = out;
  uint8_t *const outEnd = out + size;
  EncoderLayout layout;
  if (MatchEncoderLayout(in, n, size, 2 * kWidth, &layout) &&
      !DecodeLayout<TrustedFourVectors<Wide>, TrustedVector<Wide>, TrustedVector<Narrow>,
                    ExactVector<Wide>>(layout, in, p, end, out, outEnd)) {
    p = in;
    out = start;
  }
  // With k bytes of room left, at least k more alphabet characters are still
  // to be decoded, all before the first "=": so every character that a step
  // takes is one that the plain pass would take next.
  while (end - p >= 2 * kWidth && outEnd - out >= 2 * kWidth) {
    if (!DecodeWindow<Wide>(p, end, out))
      DecodeStep<Wide>(p, end, out);
  }
  while (end - p >= kWidth && outEnd - out >= kWidth)
    DecodeStep<Wide>(p, end, out);
  return codecs::base64::DecodeWrite(p, static_cast<uint32_t>(end - p), 0, out,
                                     static_cast<uint32_t>(outEnd - out));
}

} // namespace base64
} // namespace
} // namespace codecs::simd

#endif
