// base64.h: the Base64 kernels. Those for x86 are written once for the
// 16-byte (Sse) and 32-byte (Avx2) vocabulary of x86_sse.h and x86_avx2.h;
// those for NEON (namespace neon, at the end) work on structured loads.
// Every kernel is a pass of codec.h's signature that hands the last bytes
// to the plain pass.
//
// x86:
//
// Encoding turns each block of 3k input bytes into 4k characters: the bytes
// are spread so that every 32-bit word holds one group of three, two
// multiplies move the four 6-bit values of the group into its four bytes,
// and one 16-entry lookup finds the offset from each value to its character.
// Lines are written whole: the blocks that fit, one more block that ends
// where the line ends (overlapping the one before; it writes the same
// characters again), then CR LF. Without line breaks, the main blocks load
// 32 bytes from 4 bytes before their 24 (one lookup spreads both halves);
// the last whole groups, which have fewer than 4 readable bytes behind them,
// go by blocks that read 4 bytes before and none behind, the last of them
// ending where the groups end; only a short last group goes to the plain
// pass. With line breaks, what is left after the last whole line does.
//
// Decoding classifies each character by its two nibbles (tables.h).
// A vector of alphabet characters is turned into values by one offset per
// high nibble and packed, four values to three bytes, by two multiply-adds.
// A vector that holds one run of bytes outside the alphabet (a line break)
// is joined to the characters behind the run, loaded again, and decoded
// whole. Any other vector with bytes outside the alphabet is decoded up to
// the last whole quad before them, and they are stepped over; a quad that
// is split by them is decoded one character at a time. The size pass counts
// alphabet characters before the first "=": a step of four vectors that are
// all alphabet characters is found by one test of the minimum of their
// classification, and only the other steps are counted.
//
// Neither pass reads outside the input or writes outside the result: every
// vector load lies within the n bytes, and a vector store is made only when
// the result has a full vector of room left at that point; the bytes that a
// partial store writes past its part are written again, correctly, by the
// steps that follow. The last bytes always go to the plain passes, which
// decide padding and the end of the input.
#ifndef VELK_CODECS_SIMD_BASE64_H
#define VELK_CODECS_SIMD_BASE64_H

#include <stdint.h>

#include "codecs/base64.h"
#include "codecs/byte_rules.h"
#include "codecs/cpu.h"
#include "codecs/simd/tables.h"

#if VELK_NEON
#include <arm_neon.h>
#endif

namespace codecs::simd {
namespace {
namespace base64 {

// The decoder's write pass may skip classifying characters when the text
// has exactly the layout that the encoder writes: the characters, "=" to a
// whole group, CR LF after each full line. The size pass counted at least as
// many alphabet characters before the first "=" as the write pass takes, so
// when every byte outside the characters' places is what the layout says (a
// CR, an LF or an "="), the characters' places can hold nothing but alphabet
// characters: there is no other place for them. MatchEncoderLayout checks
// the length, the padding and the first line break; LayoutBreaksFrom checks
// the rest of the line breaks, which the kernels check line by line as well.

// The decode table's rule, for the bytes that the vectors leave over.
inline bool InAlphabet(uint8_t c) {
  return kBase64Decode.value[c] != kBase64Invalid;
}

// The longest first line that the decoder looks at for a line break.
constexpr uint32_t kLongestLine = 4096;

// Where the encoder's own text for a result of size bytes keeps its
// characters: count alphabet characters (as many as the write pass takes),
// then "=" to a whole group, in lines of width characters with CR LF after
// each full line (width 0: no line breaks); n bytes in all.
struct EncoderLayout {
  uint32_t count;
  uint32_t width;
};

// The byte offset of character j in the layout.
inline uint64_t LayoutOffset(const EncoderLayout &layout, uint64_t j) {
  return layout.width == 0 ? j : j + 2 * (j / layout.width);
}

// Whether the n bytes at in have the bytes of the encoder's own layout for a
// result of size bytes everywhere but at the characters: the right length,
// "=" where the padding goes and, for lines of at least minWidth characters,
// CR LF at the first line's end. The line breaks further on are checked as
// the lines are decoded.
//
// When the bytes outside the characters are what the layout says, the
// characters are all alphabet characters: the size pass counted at least
// count of them before the first "=", and there is no other place for them.
inline bool MatchEncoderLayout(const uint8_t *in, uint32_t n, uint32_t size, uint32_t minWidth,
                               EncoderLayout *layout) {
  const uint32_t rest = size % 3;
  const uint64_t count = uint64_t{size} / 3 * 4 + (rest != 0 ? rest + 1 : 0);
  const uint64_t groups = (count + 3) / 4 * 4;
  layout->count = static_cast<uint32_t>(count);
  layout->width = 0;
  if (n != groups) {
    // Line breaks: the first CR gives the width.
    uint32_t width = 0;
    const uint32_t look = n < kLongestLine ? n : kLongestLine;
    while (width < look && in[width] != '\r')
      ++width;
    if (width == look || width < minWidth || width % 4 != 0 || width + 1 >= n ||
        in[width + 1] != '\n')
      return false;
    if (n != groups + 2 * (groups / width))
      return false;
    layout->width = width;
  }
  for (uint64_t j = count; j < groups; ++j)
    if (in[LayoutOffset(*layout, j)] != '=')
      return false;
  return true;
}

// Whether every line break of the layout from the line at p on (p at a
// line's start) is CR LF.
inline bool LayoutBreaksFrom(const EncoderLayout &layout, const uint8_t *in, const uint8_t *p) {
  const uint64_t width = layout.width;
  if (width == 0)
    return true;
  const uint64_t lines = (uint64_t{layout.count} + 3) / 4 * 4 / width;
  for (uint64_t k = static_cast<uint64_t>(p - in) / (width + 2) + 1; k <= lines; ++k) {
    const uint8_t *at = in + k * (width + 2) - 2;
    if (at[0] != '\r' || at[1] != '\n')
      return false;
  }
  return true;
}

// The layout decoder, written once over three block decoders: Run for text
// without line breaks, Block within a line and Tail for a line's last
// characters, where Block would be too wide. Each has kChars (a multiple of
// 4) and kSpare, the bytes of room that its stores need behind its
// kChars / 4 * 3 bytes of output, and decodes kChars alphabet characters
// at p, unclassified, into out.

// Decodes full lines of width characters (kFixedWidth when it is not 0, so
// that the steps within a line are fixed when the module is built), each
// followed by CR LF, which is checked first; false at a line whose CR LF is
// missing. Each line is decoded by blocks, and one block (or, when it is
// enough, one tail) that ends at the line's end and decodes some characters
// again.
template <class Block, class Tail, uint32_t kFixedWidth>
VELK_ALWAYS_INLINE bool DecodeLines(uint32_t width, const uint8_t *&p, const uint8_t *end,
                                    const uint8_t *charsEnd, uint8_t *&out, uint8_t *outEnd) {
  if (kFixedWidth != 0)
    width = kFixedWidth;
  const uint32_t lineOut = width / 4 * 3;
  while (charsEnd - p >= width && end - p >= width + 2 && outEnd - out >= lineOut + Block::kSpare) {
    if (p[width] != '\r' || p[width + 1] != '\n')
      return false;
    uint32_t j = 0;
    for (; width - j >= Block::kChars; j += Block::kChars)
      Block::Decode(p + j, out + j / 4 * 3);
    if (j != width) {
      if (width - j > Tail::kChars)
        Block::Decode(p + width - Block::kChars, out + (width - Block::kChars) / 4 * 3);
      else
        Tail::Decode(p + width - Tail::kChars, out + (width - Tail::kChars) / 4 * 3);
    }
    p += width + 2;
    out += lineOut;
  }
  return true;
}

// The decoder's write pass on the encoder's own layout: whole lines (or runs
// of blocks without line breaks) decoded without classifying a byte, each
// line's CR LF checked before its line is decoded. Advances p and out to
// where the checked steps end, at a quad's start. False when a line break is
// not where the layout has it; the pass must then start again from the
// beginning by the general steps, since the layout argument no longer holds.
// Without line breaks, the whole quads that the runs leave go by Last
// blocks, whose stores are exactly as long as their output (kSpare 0): the
// last of them ends where the whole quads end and decodes some characters
// again, so only a short last quad is left to the plain pass.
template <class Run, class Block, class Tail, class Last>
bool DecodeLayout(const EncoderLayout &layout, const uint8_t *in, const uint8_t *&p,
                  const uint8_t *end, uint8_t *&out, uint8_t *outEnd) {
  static_assert(Last::kSpare == 0, "the last blocks end at the end of the whole quads");
  constexpr uint32_t kRunOut = Run::kChars / 4 * 3;
  constexpr uint32_t kLastOut = Last::kChars / 4 * 3;
  const uint8_t *const charsEnd = in + LayoutOffset(layout, layout.count);
  if (layout.width == 0) {
    while (charsEnd - p >= Run::kChars && outEnd - out >= kRunOut + Run::kSpare) {
      Run::Decode(p, out);
      p += Run::kChars;
      out += kRunOut;
    }
    // Without line breaks a character's offset is its index.
    const uint8_t *const quadsEnd = in + (layout.count & ~3u);
    for (; quadsEnd - p >= Last::kChars; p += Last::kChars, out += kLastOut)
      Last::Decode(p, out);
    if (p != quadsEnd && quadsEnd - in >= Last::kChars) {
      const uint32_t back = Last::kChars - static_cast<uint32_t>(quadsEnd - p);
      Last::Decode(p - back, out - back / 4 * 3);
      out += (quadsEnd - p) / 4 * 3;
      p = quadsEnd;
    }
    return true;
  }
  const uint32_t width = layout.width;
  const bool lines76 = width == 76; // the default width, with its steps fixed
  if (!(lines76 ? DecodeLines<Block, Tail, 76>(width, p, end, charsEnd, out, outEnd)
                : DecodeLines<Block, Tail, 0>(width, p, end, charsEnd, out, outEnd)))
    return false;
  // The breaks that the general steps will pass are checked as well: the
  // argument for the lines decoded above needs every one of them.
  return LayoutBreaksFrom(layout, in, p);
}

// The size pass's classification, written once for x86 and NEON.

// The class bits of each byte of chars (tables.h): not 0 exactly for the
// alphabet characters.
template <class V> VELK_ALWAYS_INLINE typename V::Bytes AlphabetClass(typename V::Bytes chars) {
  const typename V::Bytes high =
      V::Lookup(V::Broadcast(kBase64AlphabetClass.high), V::HighNibbles(chars));
  // For bytes 0x80 and above the high table gives 0, and x86 indexes the low
  // table by the whole byte, which gives 0 as well.
  const typename V::Bytes low =
      V::Lookup(V::Broadcast(kBase64AlphabetClass.low), V::LowNibbles(chars));
  return V::And(high, low);
}

// One bit per byte of chars that is outside the alphabet.
template <class V> VELK_ALWAYS_INLINE uint32_t OutsideAlphabet(typename V::Bytes chars) {
  return V::Bits(V::Equal(AlphabetClass<V>(chars), 0));
}

// The bits of the 2 * kWidth bytes of a pair of vectors.
template <class V>
constexpr uint64_t kPairBits = 2 * V::kWidth == 64 ? ~uint64_t{0}
                                                   : (uint64_t{1} << (2 * V::kWidth)) - 1;

// The alphabet characters before the first "=" among those of the
// 2 * kWidth bytes at in that fresh has a bit for, added to count; true when
// one of those bytes is an "=", so that the count is complete.
template <class V>
VELK_ALWAYS_INLINE bool CountPair(const uint8_t *in, uint64_t fresh, uint64_t &count) {
  typedef typename V::Bytes B;
  const B a = V::Load(in);
  const B b = V::Load(in + V::kWidth);
  const uint64_t outside = OutsideAlphabet<V>(a) | uint64_t{OutsideAlphabet<V>(b)} << V::kWidth;
  const uint64_t equals =
      (V::Bits(V::Equal(a, '=')) | uint64_t{V::Bits(V::Equal(b, '='))} << V::kWidth) & fresh;
  // The bytes before the first "=", or all of them.
  const uint64_t before = equals != 0 ? (equals & (0 - equals)) - 1 : ~uint64_t{0};
  count += V::PopCount(~outside & fresh & before);
  return equals != 0;
}

#if VELK_X86

// Encodes V::kEncodeIn bytes at in (reading 4 more, and with kAfterFour 4
// before) into V::kWidth characters.
template <class V, bool kAfterFour>
VELK_ALWAYS_INLINE typename V::Bytes EncodeBlock(const uint8_t *in);

// The characters of the groups of three bytes, one group in each 32-bit word
// (the bytes 1, 0, 2, 1 from low to high).
template <class V> VELK_ALWAYS_INLINE typename V::Bytes EncodeGroups(typename V::Bytes groups) {
  typedef typename V::Bytes B;
  // Per 32-bit word: values 0 and 2 shifted down by 10 and 6 bits in their
  // 16-bit halves, values 1 and 3 shifted up by 4 and 8.
  const B first = V::MulHi16(groups & V::Splat32(0x0FC0FC00), V::Splat32(0x04000040));
  const B second = V::MulLo16(groups & V::Splat32(0x003F03F0), V::Splat32(0x01000010));
  const B values = first | second;
  // EncodeShiftIndex: a true comparison is 0xFF, so subtracting it adds 1.
  // The values are below 64, so a signed compare (one instruction) serves.
  const B index = V::SubSat(values, V::Splat(51)) - V::AboveSigned(values, 25);
  return values + V::Lookup(V::Broadcast(kBase64EncodeShift), index);
}

template <class V, bool kAfterFour>
VELK_ALWAYS_INLINE typename V::Bytes EncodeBlock(const uint8_t *in) {
  return EncodeGroups<V>(kAfterFour ? V::SpreadGroupsAfterFour(in) : V::SpreadGroups(in));
}

// Encodes V::kEncodeIn bytes at in, reading none behind them but 4 before.
template <class V> VELK_ALWAYS_INLINE typename V::Bytes EncodeBlockAtEnd(const uint8_t *in) {
  return EncodeGroups<V>(V::SpreadGroupsAtEnd(in));
}

// Writes one line of lineIn bytes (at least V::kEncodeIn, a multiple of 3)
// as its characters, reading at most 4 bytes behind the line, and with
// kAfterFour 4 before it; H is the 16-byte vocabulary, for the line's end.
template <class V, class H, bool kAfterFour>
VELK_ALWAYS_INLINE void EncodeLine(const uint8_t *in, uint32_t lineIn, uint8_t *out) {
  V::Store(out, EncodeBlock<V, kAfterFour>(in));
  uint32_t j = V::kEncodeIn;
  uint8_t *o = out + V::kWidth;
  for (; lineIn - j >= V::kEncodeIn; j += V::kEncodeIn, o += V::kWidth)
    V::Store(o, EncodeBlock<V, true>(in + j));
  const uint32_t rest = lineIn - j;
  if (rest == 0)
    return;
  // One block that ends at the end of the line; the smaller one when it is enough.
  if (rest > H::kEncodeIn) {
    const uint32_t at = lineIn - V::kEncodeIn;
    V::Store(out + at / 3 * 4, EncodeBlock<V, kAfterFour>(in + at));
  } else {
    const uint32_t at = lineIn - H::kEncodeIn;
    H::Store(out + at / 3 * 4, EncodeBlock<H, false>(in + at));
  }
}

// Writes whole lines of lineIn bytes (kLineIn when it is not 0, so that the
// steps within a line are fixed when the module is built), each with its
// CR LF, while 4 more bytes are readable behind the line; returns the bytes
// consumed and advances out.
template <class V, class H, uint32_t kLineIn>
VELK_ALWAYS_INLINE uint32_t EncodeLines(const uint8_t *in, uint32_t n, uint32_t lineIn,
                                        uint8_t *&out) {
  if (kLineIn != 0)
    lineIn = kLineIn;
  const uint32_t width = lineIn / 3 * 4;
  uint32_t i = 0;
  for (; n - i >= lineIn + 4; i += lineIn) {
    if (i == 0)
      EncodeLine<V, H, false>(in, lineIn, out);
    else
      EncodeLine<V, H, true>(in + i, lineIn, out);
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
template <class V, class H>
VELK_ALWAYS_INLINE void EncodeLastGroups(const uint8_t *in, uint32_t lowest, uint32_t groupsEnd,
                                         uint32_t &i, uint8_t *&out) {
  for (; groupsEnd - i >= V::kEncodeIn; i += V::kEncodeIn, out += V::kWidth)
    V::Store(out, EncodeBlockAtEnd<V>(in + i));
  uint32_t rest = groupsEnd - i;
  if (rest > H::kEncodeIn && groupsEnd >= lowest + V::kEncodeIn) {
    const uint32_t at = groupsEnd - V::kEncodeIn;
    V::Store(out - (i - at) / 3 * 4, EncodeBlockAtEnd<V>(in + at));
  } else {
    for (; groupsEnd - i >= H::kEncodeIn; i += H::kEncodeIn, out += H::kWidth)
      H::Store(out, EncodeBlockAtEnd<H>(in + i));
    rest = groupsEnd - i;
    if (rest == 0)
      return;
    // After a block above, at is at least lowest.
    if (groupsEnd < lowest + H::kEncodeIn)
      return;
    const uint32_t at = groupsEnd - H::kEncodeIn;
    H::Store(out - (i - at) / 3 * 4, EncodeBlockAtEnd<H>(in + at));
  }
  out += rest / 3 * 4;
  i = groupsEnd;
}

// The encoder's write pass: whole lines (or, without line breaks, pairs of
// blocks) in vectors, the rest by the plain pass from a line's start; H is
// the 16-byte vocabulary (V itself, or Avx2's halves).
template <class V, class H>
uint8_t *EncodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out, uint32_t size) {
  uint8_t *const start = out;
  const int32_t width = lineWrap & ~int32_t{3};
  uint32_t i = 0;
  if (width <= 0) {
    // The first block cannot read before the input; all others can.
    if (n >= V::kEncodeIn + 4) {
      V::Store(out, EncodeBlock<V, false>(in));
      i = V::kEncodeIn;
      out += V::kWidth;
    }
    for (; n - i >= 4 * V::kEncodeIn + 4; i += 4 * V::kEncodeIn, out += 4 * V::kWidth) {
      V::Store(out, EncodeBlock<V, true>(in + i));
      V::Store(out + V::kWidth, EncodeBlock<V, true>(in + i + V::kEncodeIn));
      V::Store(out + 2 * V::kWidth, EncodeBlock<V, true>(in + i + 2 * V::kEncodeIn));
      V::Store(out + 3 * V::kWidth, EncodeBlock<V, true>(in + i + 3 * V::kEncodeIn));
    }
    for (; n - i >= V::kEncodeIn + 4; i += V::kEncodeIn, out += V::kWidth)
      V::Store(out, EncodeBlock<V, true>(in + i));
    // The last whole groups (the first block lets them read 4 bytes before).
    if (i != 0)
      EncodeLastGroups<V, H>(in, 4, i + (n - i) / 3 * 3, i, out);
  } else {
    const uint32_t lineIn = static_cast<uint32_t>(width) / 4 * 3;
    if (width == 76)
      i = EncodeLines<V, H, 57>(in, n, lineIn, out); // the default width, with its steps fixed
    else if (lineIn >= V::kEncodeIn)
      i = EncodeLines<V, H, 0>(in, n, lineIn, out);
    // The whole groups of a last line that the input does not fill, unless
    // a short group after them fills it: that line's CR LF, and any line
    // with fewer than 4 bytes behind it, are the plain pass's, which starts
    // at a line's start.
    const uint32_t rest = n - i;
    const uint32_t groups = rest / 3;
    if (i != 0 && rest < lineIn && (rest % 3 == 0 || groups + 1 < lineIn / 3))
      EncodeLastGroups<V, H>(in, i, i + groups * 3, i, out);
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
template <class V> int64_t DecodedSize(const uint8_t *in, uint32_t n, int32_t) {
  typedef typename V::Bytes B;
  constexpr uint32_t kWidth = V::kWidth;
  constexpr uint32_t kStep = 4 * kWidth;
  constexpr uint32_t kStepsPerSum = 63;
  constexpr uint64_t kAll = kPairBits<V>;
  uint64_t count = 0;
  uint32_t i = 0;
  for (;;) {
    uint32_t steps = (n - i) / kStep;
    if (steps == 0)
      break;
    if (steps > kStepsPerSum)
      steps = kStepsPerSum;
    uint32_t s = 0;
    for (; s < steps; ++s, i += kStep) {
      const B a = AlphabetClass<V>(V::Load(in + i));
      const B b = AlphabetClass<V>(V::Load(in + i + kWidth));
      const B c = AlphabetClass<V>(V::Load(in + i + 2 * kWidth));
      const B d = AlphabetClass<V>(V::Load(in + i + 3 * kWidth));
      if (V::Bits(V::Equal(V::Min(V::Min(a, b), V::Min(c, d)), 0)) != 0)
        break;
    }
    B outside = B{};
    for (; s < steps; ++s, i += kStep) {
      const B a = V::Load(in + i);
      const B b = V::Load(in + i + kWidth);
      const B c = V::Load(in + i + 2 * kWidth);
      const B d = V::Load(in + i + 3 * kWidth);
      const B equals = V::Equal(a, '=') | V::Equal(b, '=') | V::Equal(c, '=') | V::Equal(d, '=');
      if (V::Bits(equals) != 0)
        break;
      // Each 0xFF subtracted adds 1 to its lane.
      outside = outside - V::Equal(AlphabetClass<V>(a), 0) - V::Equal(AlphabetClass<V>(b), 0) -
                V::Equal(AlphabetClass<V>(c), 0) - V::Equal(AlphabetClass<V>(d), 0);
    }
    count += uint64_t{s} * kStep - V::SumBytes(outside);
    if (s < steps) {
      // The step at i holds an "=".
      if (!CountPair<V>(in + i, kAll, count))
        CountPair<V>(in + i + 2 * kWidth, kAll, count);
      return static_cast<int64_t>(3 * count / 4);
    }
  }
  if (n - i >= 2 * kWidth) {
    if (CountPair<V>(in + i, kAll, count))
      return static_cast<int64_t>(3 * count / 4);
    i += 2 * kWidth;
  }
  if (i == n)
    return static_cast<int64_t>(3 * count / 4);
  if (n >= 2 * kWidth) {
    // i - t is below 2 * kWidth: the pair holds at least one byte after i.
    const uint32_t t = n - 2 * kWidth;
    CountPair<V>(in + t, (kAll << (i - t)) & kAll, count);
    return static_cast<int64_t>(3 * count / 4);
  }
  for (; i < n && in[i] != '='; ++i)
    count += InAlphabet(in[i]) ? 1 : 0;
  return static_cast<int64_t>(3 * count / 4);
}

// Values 0..63 of a vector of alphabet characters, packed four to three
// bytes at the front; other bytes give bytes that the caller does not keep.
template <class V> VELK_ALWAYS_INLINE typename V::Bytes DecodeBlock(typename V::Bytes chars) {
  typedef typename V::Bytes B;
  const B slash = reinterpret_cast<B>(chars == '/'); // 0xFF: one index lower
  const B values =
      chars + V::Lookup(V::Broadcast(kBase64DecodeShift), V::HighNibbles(chars) + slash);
  // 16-bit words of two values (6 + 6 bits), then 32-bit words of four.
  const B pairs = V::PairSums(values, V::Splat32(0x01400140));
  const B quads = V::WordSums(pairs, V::Splat32(0x00011000));
  return V::PackTriples(quads);
}

// One step of the decoder's write pass over the vector at p, which has
// kWidth readable bytes, with kWidth bytes of room at out: a whole vector of
// alphabet characters, or one joined over a run of other bytes, or the whole
// quads before such bytes, or one quad split by them, or the run itself.
template <class V> void DecodeStep(const uint8_t *&p, const uint8_t *end, uint8_t *&out) {
  typedef typename V::Bytes B;
  constexpr uint32_t kWidth = V::kWidth;
  const B chars = V::Load(p);
  const uint32_t outside = OutsideAlphabet<V>(chars);
  if (outside == 0) {
    V::Store(out, DecodeBlock<V>(chars));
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
    const B after = V::Load(p + run);
    if ((OutsideAlphabet<V>(after) >> first) == 0) {
      V::Store(out, DecodeBlock<V>(V::Select(V::FirstBytes(first), chars, after)));
      p += kWidth + run;
      out += kWidth / 4 * 3;
      return;
    }
  }
  // Otherwise the whole quads before the run, then the run or a split quad.
  const uint32_t whole = first & ~3u; // characters of the whole quads before it
  if (whole != 0) {
    V::Store(out, DecodeBlock<V>(chars));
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
template <class V, uint32_t kRun>
VELK_ALWAYS_INLINE bool DecodeJoined(const uint8_t *&p, uint8_t *&out, typename V::Bytes a,
                                     typename V::Bytes b, uint32_t first) {
  typedef typename V::Bytes B;
  constexpr uint32_t kWidth = V::kWidth;
  constexpr uint32_t kOut = kWidth / 4 * 3;
  const B behind = V::Load(p + kWidth + kRun);
  if ((OutsideAlphabet<V>(behind) >> (kWidth - kRun)) != 0)
    return false;
  // Joined by masks, so where the run falls costs no branch: the mask of a
  // vector that the run lies behind keeps it whole, that of one it lies
  // before keeps nothing of it.
  const uint32_t firstLow = first < kWidth ? first : kWidth;
  const uint32_t firstHigh = first < kWidth ? 0 : first - kWidth;
  const B low = V::Select(V::FirstBytes(firstLow), a, V::Load(p + kRun));
  const B high = V::Select(V::FirstBytes(firstHigh), b, behind);
  V::Store(out, DecodeBlock<V>(low));
  V::Store(out + kOut, DecodeBlock<V>(high));
  p += 2 * kWidth + kRun;
  out += 2 * kOut;
  return true;
}

// Two vectors at p, 2 * kWidth readable bytes and as many bytes of room:
// decodes them when they are alphabet characters, or when they hold one run
// of one or two other bytes (a line break, LF or CR LF) and the bytes just
// behind the window are readable. False, with nothing done, otherwise.
template <class V> bool DecodeWindow(const uint8_t *&p, const uint8_t *end, uint8_t *&out) {
  typedef typename V::Bytes B;
  constexpr uint32_t kWidth = V::kWidth;
  constexpr uint32_t kOut = kWidth / 4 * 3;
  const B a = V::Load(p);
  const B b = V::Load(p + kWidth);
  const uint64_t outside = OutsideAlphabet<V>(a) | uint64_t{OutsideAlphabet<V>(b)} << kWidth;
  if (outside == 0) {
    V::Store(out, DecodeBlock<V>(a));
    V::Store(out + kOut, DecodeBlock<V>(b));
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
    return DecodeJoined<V, 2>(p, out, a, b, first);
  if (runBits == 1)
    return DecodeJoined<V, 1>(p, out, a, b, first);
  return false;
}

// Blocks of the layout decoder (DecodeLayout, above): one vector of kWidth
// alphabet characters decoded, unclassified, into the first 3 / 4 of a
// vector stored at out, so kWidth bytes of room are needed; and four such
// vectors, for text without line breaks.
template <class V> struct TrustedVector {
  static constexpr uint32_t kChars = V::kWidth;
  static constexpr uint32_t kSpare = V::kWidth;
  static VELK_ALWAYS_INLINE void Decode(const uint8_t *p, uint8_t *out) {
    V::Store(out, DecodeBlock<V>(V::Load(p)));
  }
};

// A 32-bit and a 64-bit word stored at any address.
typedef uint32_t U32Loose __attribute__((aligned(1), may_alias));
typedef uint64_t U64Loose __attribute__((aligned(1), may_alias));

// The same block, stored exactly: the 3 / 4 of a vector that DecodeBlock
// keeps, in 64-bit words and a last 32-bit one.
template <class V> struct ExactVector {
  static constexpr uint32_t kChars = V::kWidth;
  static constexpr uint32_t kSpare = 0;
  static VELK_ALWAYS_INLINE void Decode(const uint8_t *p, uint8_t *out) {
    constexpr uint32_t kOut = V::kWidth / 4 * 3;
    U8x16 parts[V::kWidth / 16];
    V::Split(DecodeBlock<V>(V::Load(p)), parts);
    for (uint32_t k = 0; k < kOut / 8; ++k)
      *reinterpret_cast<U64Loose *>(out + 8 * k) = reinterpret_cast<U64x2>(parts[k / 2])[k % 2];
    if (kOut % 8 != 0)
      *reinterpret_cast<U32Loose *>(out + kOut - 4) =
          reinterpret_cast<U32x4>(parts[kOut / 16])[kOut % 16 / 4 - 1];
  }
};

template <class V> struct TrustedFourVectors {
  static constexpr uint32_t kChars = 4 * V::kWidth;
  static constexpr uint32_t kSpare = V::kWidth;
  static VELK_ALWAYS_INLINE void Decode(const uint8_t *p, uint8_t *out) {
    constexpr uint32_t kOut = V::kWidth / 4 * 3;
    TrustedVector<V>::Decode(p, out);
    TrustedVector<V>::Decode(p + V::kWidth, out + kOut);
    TrustedVector<V>::Decode(p + 2 * V::kWidth, out + 2 * kOut);
    TrustedVector<V>::Decode(p + 3 * V::kWidth, out + 3 * kOut);
  }
};

// The decoder's write pass. On the encoder's own layout, lines in vectors
// without classification; then windows of two vectors, then single vectors,
// while the result has that much room, and the rest by the plain pass.
// Every step consumes whole quads, so the plain pass takes over at a quad's
// start with the remaining size, exactly as if it had run from the start.
template <class V, class H>
uint8_t *DecodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t size) {
  constexpr uint32_t kWidth = V::kWidth;
  const uint8_t *p = in;
  const uint8_t *const end = in + n;
  uint8_t *const start = out;
  uint8_t *const outEnd = out + size;
  EncoderLayout layout;
  if (MatchEncoderLayout(in, n, size, 2 * kWidth, &layout) &&
      !DecodeLayout<TrustedFourVectors<V>, TrustedVector<V>, TrustedVector<H>, ExactVector<V>>(
          layout, in, p, end, out, outEnd)) {
    p = in;
    out = start;
  }
  // With k bytes of room left, at least k more alphabet characters are still
  // to be decoded, all before the first "=": so every character that a step
  // takes is one that the plain pass would take next.
  while (end - p >= 2 * kWidth && outEnd - out >= 2 * kWidth) {
    if (!DecodeWindow<V>(p, end, out))
      DecodeStep<V>(p, end, out);
  }
  while (end - p >= kWidth && outEnd - out >= kWidth)
    DecodeStep<V>(p, end, out);
  return codecs::base64::DecodeWrite(p, static_cast<uint32_t>(end - p), 0, out,
                                     static_cast<uint32_t>(outEnd - out));
}

#endif

#if VELK_NEON
// The NEON kernels, on structured loads and stores.
//
// Encoding: a block is 48 input bytes, loaded with vld3q so that each of
// three vectors holds one byte of each of 16 groups; shifts make the four
// 6-bit values of the groups, a 64-entry table lookup (vqtbl4q) makes their
// characters, and vst4q stores them interleaved: 64 characters. The half
// block, 24 bytes to 32 characters, does the same in 8-byte vectors. Lines
// are written whole: the blocks that fit, then one block (or half block)
// that ends where the line ends and writes some characters again, then
// CR LF. The loads and stores are exactly as long as the blocks, so nothing
// outside the input or the result is ever touched; the bytes that are left
// at the end go to the plain pass.
//
// Decoding: 64 characters are loaded with vld4q, each vector one character
// of 16 quads, classified by their two nibbles (tables.h) and turned
// into values by one offset per high nibble; shifts and inserts pack each
// quad into three bytes, and vst3q stores 48 bytes. On the encoder's own
// layout (MatchEncoderLayout above) whole lines are decoded without classifying; on
// any other text a block that holds a byte outside the alphabet is left to
// one quad taken a character at a time, or its leading run of such bytes
// is stepped over. The size pass tests steps of 64 bytes for alphabet
// characters only, as the x86 one does, and counts the others in byte lanes,
// looking for "=" once a step.
namespace neon {

// The 64 characters as four table registers, for vqtbl4q.
VELK_ALWAYS_INLINE uint8x16x4_t AlphabetTable() {
  const uint8_t *a = reinterpret_cast<const uint8_t *>(kBase64Alphabet);
  return uint8x16x4_t{{vld1q_u8(a), vld1q_u8(a + 16), vld1q_u8(a + 32), vld1q_u8(a + 48)}};
}

// Encodes 48 bytes at in into 64 characters at out.
VELK_ALWAYS_INLINE void EncodeBlock(const uint8x16x4_t &table, const uint8_t *in, uint8_t *out) {
  const uint8x16x3_t b = vld3q_u8(in);
  const uint8x16_t mask = vdupq_n_u8(0x3F);
  uint8x16x4_t v;
  v.val[0] = vshrq_n_u8(b.val[0], 2);
  v.val[1] = vandq_u8(vsliq_n_u8(vshrq_n_u8(b.val[1], 4), b.val[0], 4), mask);
  v.val[2] = vandq_u8(vsliq_n_u8(vshrq_n_u8(b.val[2], 6), b.val[1], 2), mask);
  v.val[3] = vandq_u8(b.val[2], mask);
  v.val[0] = vqtbl4q_u8(table, v.val[0]);
  v.val[1] = vqtbl4q_u8(table, v.val[1]);
  v.val[2] = vqtbl4q_u8(table, v.val[2]);
  v.val[3] = vqtbl4q_u8(table, v.val[3]);
  vst4q_u8(out, v);
}

// Encodes 24 bytes at in into 32 characters at out.
VELK_ALWAYS_INLINE void EncodeHalfBlock(const uint8x16x4_t &table, const uint8_t *in,
                                        uint8_t *out) {
  const uint8x8x3_t b = vld3_u8(in);
  const uint8x8_t mask = vdup_n_u8(0x3F);
  uint8x8x4_t v;
  v.val[0] = vshr_n_u8(b.val[0], 2);
  v.val[1] = vand_u8(vsli_n_u8(vshr_n_u8(b.val[1], 4), b.val[0], 4), mask);
  v.val[2] = vand_u8(vsli_n_u8(vshr_n_u8(b.val[2], 6), b.val[1], 2), mask);
  v.val[3] = vand_u8(b.val[2], mask);
  v.val[0] = vqtbl4_u8(table, v.val[0]);
  v.val[1] = vqtbl4_u8(table, v.val[1]);
  v.val[2] = vqtbl4_u8(table, v.val[2]);
  v.val[3] = vqtbl4_u8(table, v.val[3]);
  vst4_u8(out, v);
}

constexpr uint32_t kBlockIn = 48;
constexpr uint32_t kHalfIn = 24;
// The most bytes at a line's end that are encoded a group at a time.
constexpr uint32_t kScalarTail = 12;

// A 32-bit word stored at any address.
typedef uint32_t WordLoose __attribute__((aligned(1), may_alias));

// Encodes groups whole groups of three bytes at in, four characters each.
VELK_ALWAYS_INLINE void EncodeGroupsByBytes(const uint8_t *in, uint32_t groups, uint8_t *out) {
  const uint8_t *alphabet = reinterpret_cast<const uint8_t *>(kBase64Alphabet);
  for (uint32_t g = 0; g < groups; ++g, in += 3, out += 4) {
    const uint32_t bits = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    *reinterpret_cast<WordLoose *>(out) =
        uint32_t{alphabet[bits >> 18]} | uint32_t{alphabet[bits >> 12 & 63]} << 8 |
        uint32_t{alphabet[bits >> 6 & 63]} << 16 | uint32_t{alphabet[bits & 63]} << 24;
  }
}

// Writes one line of lineIn bytes (at least kHalfIn, a multiple of 3).
VELK_ALWAYS_INLINE void EncodeLine(const uint8x16x4_t &table, const uint8_t *in, uint32_t lineIn,
                                   uint8_t *out) {
  uint32_t j = 0;
  for (; lineIn - j >= kBlockIn; j += kBlockIn)
    EncodeBlock(table, in + j, out + j / 3 * 4);
  const uint32_t rest = lineIn - j;
  if (rest == 0)
    return;
  // A few groups left (three at the default width): one at a time in the
  // integer units, which the vector units' blocks leave idle.
  if (rest <= kScalarTail) {
    EncodeGroupsByBytes(in + j, rest / 3, out + j / 3 * 4);
    return;
  }
  // One block that ends at the end of the line, when the line holds one;
  // otherwise half blocks, the last of them ending there.
  if (rest > kHalfIn) {
    if (lineIn >= kBlockIn) {
      const uint32_t at = lineIn - kBlockIn;
      EncodeBlock(table, in + at, out + at / 3 * 4);
      return;
    }
    EncodeHalfBlock(table, in + j, out + j / 3 * 4);
  }
  const uint32_t at = lineIn - kHalfIn;
  EncodeHalfBlock(table, in + at, out + at / 3 * 4);
}

// Writes whole lines of lineIn bytes (kLineIn when it is not 0, so that the
// steps are fixed when the module is built) with their CR LF; returns the
// bytes consumed and advances out.
template <uint32_t kLineIn>
VELK_ALWAYS_INLINE uint32_t EncodeLines(const uint8_t *in, uint32_t n, uint32_t lineIn,
                                        uint8_t *&out) {
  if (kLineIn != 0)
    lineIn = kLineIn;
  const uint8x16x4_t table = AlphabetTable();
  const uint32_t width = lineIn / 3 * 4;
  uint32_t i = 0;
  for (; n - i >= lineIn; i += lineIn) {
    EncodeLine(table, in + i, lineIn, out);
    out += width;
    out[0] = '\r';
    out[1] = '\n';
    out += 2;
  }
  return i;
}

// Encodes the whole groups from i to groupsEnd by blocks and half blocks,
// none starting before lowest (a line's start, so that no block writes over
// a CR LF): the last half block ends at groupsEnd and writes some
// characters again. Advances i and out to groupsEnd; when the last half
// block would start before lowest, no block has been written, and i and out
// stay where they are for the plain pass.
VELK_ALWAYS_INLINE void EncodeLastGroups(const uint8x16x4_t &table, const uint8_t *in,
                                         uint32_t lowest, uint32_t groupsEnd, uint32_t &i,
                                         uint8_t *&out) {
  for (; groupsEnd - i >= kBlockIn; i += kBlockIn, out += kBlockIn / 3 * 4)
    EncodeBlock(table, in + i, out);
  for (; groupsEnd - i >= kHalfIn; i += kHalfIn, out += kHalfIn / 3 * 4)
    EncodeHalfBlock(table, in + i, out);
  const uint32_t rest = groupsEnd - i;
  // After a block above, at is at least lowest.
  if (rest == 0 || groupsEnd < lowest + kHalfIn)
    return;
  const uint32_t at = groupsEnd - kHalfIn;
  EncodeHalfBlock(table, in + at, out - (i - at) / 3 * 4);
  out += rest / 3 * 4;
  i = groupsEnd;
}

// 0xFF in each byte of chars that is an alphabet character, 0 elsewhere.
VELK_ALWAYS_INLINE uint8x16_t InAlphabetBytes(uint8x16_t chars) {
  const uint8x16_t high = vqtbl1q_u8(vld1q_u8(kBase64AlphabetClass.high), vshrq_n_u8(chars, 4));
  const uint8x16_t low =
      vqtbl1q_u8(vld1q_u8(kBase64AlphabetClass.low), vandq_u8(chars, vdupq_n_u8(0x0F)));
  return vtstq_u8(high, low);
}

// The values of 16 alphabet characters.
VELK_ALWAYS_INLINE uint8x16_t Values(uint8x16_t chars) {
  const uint8x16_t index =
      vaddq_u8(vshrq_n_u8(chars, 4), vceqq_u8(chars, vdupq_n_u8('/'))); // 0xFF is -1
  return vaddq_u8(chars, vqtbl1q_u8(vld1q_u8(kBase64DecodeShift), index));
}

// The values of 8 alphabet characters.
VELK_ALWAYS_INLINE uint8x8_t Values(uint8x8_t chars) {
  const uint8x8_t index = vadd_u8(vshr_n_u8(chars, 4), vceq_u8(chars, vdup_n_u8('/')));
  return vadd_u8(chars, vqtbl1_u8(vld1q_u8(kBase64DecodeShift), index));
}

// Packs the values of 16 quads (one vector per character of the quad) into
// 48 bytes at out.
VELK_ALWAYS_INLINE void PackQuads(const uint8x16x4_t &v, uint8_t *out) {
  uint8x16x3_t b;
  b.val[0] = vsliq_n_u8(vshrq_n_u8(v.val[1], 4), v.val[0], 2);
  b.val[1] = vsliq_n_u8(vshrq_n_u8(v.val[2], 2), v.val[1], 4);
  b.val[2] = vsliq_n_u8(v.val[3], v.val[2], 6);
  vst3q_u8(out, b);
}

// Decodes 64 alphabet characters at in into 48 bytes at out, unclassified.
VELK_ALWAYS_INLINE void DecodeTrusted(const uint8_t *in, uint8_t *out) {
  uint8x16x4_t v = vld4q_u8(in);
  v.val[0] = Values(v.val[0]);
  v.val[1] = Values(v.val[1]);
  v.val[2] = Values(v.val[2]);
  v.val[3] = Values(v.val[3]);
  PackQuads(v, out);
}

// Decodes 32 alphabet characters at in into 24 bytes at out, unclassified.
VELK_ALWAYS_INLINE void DecodeTrustedHalf(const uint8_t *in, uint8_t *out) {
  uint8x8x4_t v = vld4_u8(in);
  uint8x8x3_t b;
  for (int k = 0; k < 4; ++k)
    v.val[k] = Values(v.val[k]);
  b.val[0] = vsli_n_u8(vshr_n_u8(v.val[1], 4), v.val[0], 2);
  b.val[1] = vsli_n_u8(vshr_n_u8(v.val[2], 2), v.val[1], 4);
  b.val[2] = vsli_n_u8(v.val[3], v.val[2], 6);
  vst3_u8(out, b);
}

// Decodes 64 characters at in into 48 bytes at out when all are alphabet
// characters; false, with nothing written, otherwise.
VELK_ALWAYS_INLINE bool DecodeChecked(const uint8_t *in, uint8_t *out) {
  uint8x16x4_t v = vld4q_u8(in);
  const uint8x16_t inside =
      vandq_u8(vandq_u8(InAlphabetBytes(v.val[0]), InAlphabetBytes(v.val[1])),
               vandq_u8(InAlphabetBytes(v.val[2]), InAlphabetBytes(v.val[3])));
  if (vminvq_u8(inside) != 0xFF)
    return false;
  for (int k = 0; k < 4; ++k)
    v.val[k] = Values(v.val[k]);
  PackQuads(v, out);
  return true;
}

constexpr uint32_t kBlockChars = 64;
constexpr uint32_t kBlockOut = 48;
constexpr uint32_t kHalfChars = 32;

// The layout decoder's blocks (DecodeLayout above): 64 characters into 48
// bytes, also for text without line breaks, and 32 into 24 for a line's end;
// the stores are exactly as long as the output.
struct TrustedBlock {
  static constexpr uint32_t kChars = kBlockChars;
  static constexpr uint32_t kSpare = 0;
  static VELK_ALWAYS_INLINE void Decode(const uint8_t *p, uint8_t *out) { DecodeTrusted(p, out); }
};

struct TrustedHalfBlock {
  static constexpr uint32_t kChars = kHalfChars;
  static constexpr uint32_t kSpare = 0;
  static VELK_ALWAYS_INLINE void Decode(const uint8_t *p, uint8_t *out) {
    DecodeTrustedHalf(p, out);
  }
};

// The size pass's bulk, in chunks of up to 63 steps of 64 bytes, as the x86
// size pass does it: steps of alphabet characters only, tested alone by the
// minimum of their classification; from the first step that fails the test
// to the chunk's end, steps without "=" with the bytes inside the alphabet
// counted in byte lanes (up to 4 a step; 63 steps fit in a byte). Advances
// i to the first step with an "=" or to the last 63 bytes.
uint64_t CountWithoutEquals(const uint8_t *in, uint32_t n, uint32_t &i) {
  constexpr uint32_t kStep = 64;
  constexpr uint32_t kStepsPerSum = 63;
  uint64_t count = 0;
  const uint8x16_t equals = vdupq_n_u8('=');
  for (;;) {
    uint32_t steps = (n - i) / kStep;
    if (steps == 0)
      return count;
    if (steps > kStepsPerSum)
      steps = kStepsPerSum;
    uint32_t s = 0;
    for (; s < steps; ++s, i += kStep) {
      const uint8x16_t all = vminq_u8(
          vminq_u8(InAlphabetBytes(vld1q_u8(in + i)), InAlphabetBytes(vld1q_u8(in + i + 16))),
          vminq_u8(InAlphabetBytes(vld1q_u8(in + i + 32)), InAlphabetBytes(vld1q_u8(in + i + 48))));
      if (vminvq_u8(all) != 0xFF)
        break;
    }
    count += uint64_t{s} * kStep;
    uint8x16_t inside = vdupq_n_u8(0);
    for (; s < steps; ++s, i += kStep) {
      const uint8x16_t a = vld1q_u8(in + i);
      const uint8x16_t b = vld1q_u8(in + i + 16);
      const uint8x16_t c = vld1q_u8(in + i + 32);
      const uint8x16_t d = vld1q_u8(in + i + 48);
      const uint8x16_t eq = vorrq_u8(vorrq_u8(vceqq_u8(a, equals), vceqq_u8(b, equals)),
                                     vorrq_u8(vceqq_u8(c, equals), vceqq_u8(d, equals)));
      if (vmaxvq_u8(eq) != 0)
        break;
      // Each 0xFF subtracted adds 1 to its lane.
      inside = vsubq_u8(vsubq_u8(inside, InAlphabetBytes(a)), InAlphabetBytes(b));
      inside = vsubq_u8(vsubq_u8(inside, InAlphabetBytes(c)), InAlphabetBytes(d));
    }
    count += vaddlvq_u8(inside);
    if (s < steps)
      return count;
  }
}

// Whole lines, or blocks, in vectors; the rest by the plain pass.
uint8_t *EncodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out, uint32_t size) {
  uint8_t *const start = out;
  const int32_t width = lineWrap & ~int32_t{3};
  uint32_t i = 0;
  if (width <= 0) {
    const uint8x16x4_t table = AlphabetTable();
    for (; n - i >= kBlockIn; i += kBlockIn, out += kBlockIn / 3 * 4)
      EncodeBlock(table, in + i, out);
    EncodeLastGroups(table, in, 0, i + (n - i) / 3 * 3, i, out);
  } else {
    const uint32_t lineIn = static_cast<uint32_t>(width) / 4 * 3;
    if (width == 76)
      i = EncodeLines<57>(in, n, lineIn, out); // the default width, with its steps fixed
    else if (lineIn >= kHalfIn)
      i = EncodeLines<0>(in, n, lineIn, out);
    // The whole groups of a last line that the input does not fill, unless
    // a short group after them fills it (that line's CR LF is the plain
    // pass's, which starts at a line's start).
    const uint32_t rest = n - i;
    const uint32_t groups = rest / 3;
    if (lineIn >= kHalfIn && rest < lineIn && (rest % 3 == 0 || groups + 1 < lineIn / 3))
      EncodeLastGroups(AlphabetTable(), in, i, i + groups * 3, i, out);
  }
  const uint32_t written = static_cast<uint32_t>(out - start);
  return codecs::base64::EncodeWrite(in + i, n - i, lineWrap, out, size - written);
}

// Alphabet characters before the first "=", counted in vectors; only inputs
// shorter than two vectors by the plain rule.
int64_t DecodedSize(const uint8_t *in, uint32_t n, int32_t) {
  constexpr uint32_t kPair = 2 * Neon::kWidth;
  constexpr uint64_t kAll = kPairBits<Neon>;
  uint32_t i = 0;
  uint64_t count = CountWithoutEquals(in, n, i);
  // The step with the "=", or the last bytes: pairs of vectors, then the
  // pair that ends at the end of the input, without the bytes before i.
  for (; n - i >= kPair; i += kPair)
    if (CountPair<Neon>(in + i, kAll, count))
      return static_cast<int64_t>(3 * count / 4);
  if (i != n && n >= kPair) {
    const uint32_t t = n - kPair; // i - t is below kPair
    CountPair<Neon>(in + t, (kAll << (i - t)) & kAll, count);
    return static_cast<int64_t>(3 * count / 4);
  }
  for (; i < n && in[i] != '='; ++i)
    count += InAlphabet(in[i]) ? 1 : 0;
  return static_cast<int64_t>(3 * count / 4);
}

// Blocks of 64 alphabet characters in vectors (whole lines on the encoder's
// own layout), anything else a quad at a time; the rest by the plain pass.
uint8_t *DecodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t size) {
  const uint8_t *p = in;
  const uint8_t *const end = in + n;
  uint8_t *const start = out;
  uint8_t *const outEnd = out + size;
  EncoderLayout layout;
  if (MatchEncoderLayout(in, n, size, kBlockChars, &layout) &&
      !DecodeLayout<TrustedBlock, TrustedBlock, TrustedHalfBlock, TrustedBlock>(layout, in, p, end,
                                                                                out, outEnd)) {
    p = in;
    out = start;
  }
  // With k bytes of room left, at least k more alphabet characters are still
  // to be decoded, all before the first "=" (see the x86 kernels above).
  while (end - p >= kBlockChars && outEnd - out >= kBlockOut) {
    if (DecodeChecked(p, out)) {
      p += kBlockChars;
      out += kBlockOut;
    } else if (!InAlphabet(*p)) {
      while (p < end && !InAlphabet(*p)) // a line break, or other bytes
        ++p;
    } else {
      DecodeQuadByBytes(p, end, out);
    }
  }
  return codecs::base64::DecodeWrite(p, static_cast<uint32_t>(end - p), 0, out,
                                     static_cast<uint32_t>(outEnd - out));
}

} // namespace neon
#endif

} // namespace base64
} // namespace
} // namespace codecs::simd

#endif
