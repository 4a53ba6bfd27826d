// base64.h: what the Base64 kernels of every instruction set share: the
// check that a text has exactly the encoder's own layout, the layout
// decoder written once over an instruction set's block decoders, and the
// size pass's classification of a vector. The kernels themselves are in
// base64_x86.h (Sse, Avx2), base64_vbmi.h (Avx512) and base64_neon.h; each is
// a pass of codec.h's signature, leaving the plain pass what it alone decides.
// Include after the instruction set's vocabulary.
#ifndef VELK_CODECS_SIMD_KERNELS_BASE64_H
#define VELK_CODECS_SIMD_KERNELS_BASE64_H

#include <stdint.h>

#include "codecs/base64.h"
#include "codecs/byte_rules.h"
#include "codecs/cpu.h"
#include "codecs/simd/kernels/tables.h"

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
    // Line breaks: the first CR or LF ends the first line, and must be a CR.
    uint32_t width = 0;
    const uint32_t look = n < kLongestLine ? n : kLongestLine;
    while (width < look && in[width] != '\r' && in[width] != '\n')
      ++width;
    if (width == look || in[width] != '\r' || width < minWidth || width % 4 != 0 ||
        width + 1 >= n || in[width + 1] != '\n')
      return false;
    if (n != groups + 2 * (groups / width))
      return false;
    layout->width = width;
  }
  for (uint64_t j = count; j < groups; ++j)
    if (in[LayoutOffset(*layout, j)] != kBase64Pad)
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
template <class Isa>
VELK_ALWAYS_INLINE typename Isa::Bytes AlphabetClass(typename Isa::Bytes chars) {
  const typename Isa::Bytes high =
      Isa::Lookup(Isa::Broadcast(kBase64AlphabetClass.high), Isa::HighNibbles(chars));
  // For bytes 0x80 and above the high table gives 0, and x86 indexes the low
  // table by the whole byte, which gives 0 as well.
  const typename Isa::Bytes low =
      Isa::Lookup(Isa::Broadcast(kBase64AlphabetClass.low), Isa::LowNibbles(chars));
  return Isa::And(high, low);
}

// One bit per byte of chars that is outside the alphabet.
template <class Isa> VELK_ALWAYS_INLINE uint32_t OutsideAlphabet(typename Isa::Bytes chars) {
  return Isa::Bits(Isa::Equal(AlphabetClass<Isa>(chars), 0));
}

// The bits of the 2 * kWidth bytes of a pair of vectors.
template <class Isa>
constexpr uint64_t kPairBits = 2 * Isa::kWidth == 64 ? ~uint64_t{0}
                                                     : (uint64_t{1} << (2 * Isa::kWidth)) - 1;

// The alphabet characters before the first "=" among those of the
// 2 * kWidth bytes at in that fresh has a bit for, added to count; true when
// one of those bytes is an "=", so that the count is complete.
template <class Isa>
VELK_ALWAYS_INLINE bool CountPair(const uint8_t *in, uint64_t fresh, uint64_t &count) {
  typedef typename Isa::Bytes Bytes;
  const Bytes a = Isa::Load(in);
  const Bytes b = Isa::Load(in + Isa::kWidth);
  const uint64_t outside = OutsideAlphabet<Isa>(a) | uint64_t{OutsideAlphabet<Isa>(b)}
                                                         << Isa::kWidth;
  const uint64_t equals = (Isa::Bits(Isa::Equal(a, kBase64Pad)) |
                           uint64_t{Isa::Bits(Isa::Equal(b, kBase64Pad))} << Isa::kWidth) &
                          fresh;
  // The bytes before the first "=", or all of them.
  const uint64_t before = equals != 0 ? (equals & (0 - equals)) - 1 : ~uint64_t{0};
  count += Isa::PopCount(~outside & fresh & before);
  return equals != 0;
}

} // namespace base64
} // namespace
} // namespace codecs::simd

#endif
