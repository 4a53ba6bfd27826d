// base64_vbmi.h: the Base64 kernels of the AVX-512 record, on the whole-vector
// byte permutes of VBMI (Avx512, x86_avx512.h).
//
// Encoding turns each block of 48 input bytes into 64 characters in three
// steps: one permute spreads each group of three bytes to a 32-bit word (its
// bytes 1, 0, 2, 1 from low to high), one multishift picks each of the
// group's four 6-bit values into a byte of its own, and one permute of the
// 64-character alphabet turns the values into characters (the permute reads
// only an index's low 6 bits, so the 2 bits above each value need no mask).
//
// Decoding turns each block of 64 characters into 48 bytes: one lookup in a
// 128-byte table gives each character's value, or a byte with its top bit
// set for a byte outside the alphabet (bytes 0x80 and above have that bit
// themselves), so one test of the top bits classifies the block; two
// multiply-adds pack four values into the low 24 bits of each 32-bit word,
// and one permute moves the 3 bytes of each word to the front.
//
// The ends of the input and the result are met by masked loads and stores,
// which touch only the bytes of their mask: a short input or the last bytes
// of a long one take one block of fewer bytes, not the plain pass, which is
// left only what it alone decides (the last group, padding, a last short
// line's CR LF, malformed text). Text that is neither the encoder's own
// layout nor clean alphabet characters (line breaks other than CR LF after
// every full line, say) is stepped through by the 32-byte steps of
// base64_x86.h's decoder, over Avx2.
//
// The kernels are written over the 64-byte vocabulary (Isa, or Wide where
// a kernel also takes Narrow: Avx512 in the record) and Narrow, the
// vocabulary of those steps (Avx2), so that a test can
// run their logic over a vocabulary of plain loops on a processor without
// AVX-512. Include after the vocabularies.
#ifndef VELK_CODECS_SIMD_BASE64_VBMI_H
#define VELK_CODECS_SIMD_BASE64_VBMI_H

#include <stdint.h>

#include "codecs/base64.h"
#include "codecs/byte_rules.h"
#include "codecs/cpu.h"
#include "codecs/simd/base64.h"
#include "codecs/simd/base64_x86.h"
#include "codecs/simd/tables.h"

namespace codecs::simd {
namespace {
namespace base64::vbmi {

constexpr uint32_t kBlockIn = 48;
constexpr uint32_t kBlockChars = 64;
constexpr uint32_t kBlockOut = 48;

// The encoder's three constant vectors.
template <class Isa> struct EncodeSteps {
  typename Isa::Bytes spread;
  typename Isa::Bytes shifts;
  typename Isa::Bytes alphabet;
};

// For each group's word (bytes 1, 0, 2, 1 of the group from low to high, so
// that its low 16 bits hold values 0 and 1 and its high 16 bits values 2
// and 3): the bit where each value starts, in its 64-bit word of two groups.
constexpr uint64_t kValueShifts = 0x3036242A1016040Aull;

template <class Isa> VELK_ALWAYS_INLINE EncodeSteps<Isa> MakeEncodeSteps() {
  return {Isa::Table(kBase64SpreadAll.index), Isa::Splat64(kValueShifts),
          Isa::Table(reinterpret_cast<const uint8_t *>(kBase64Alphabet))};
}

// The characters of the first 48 bytes of bytes.
template <class Isa>
VELK_ALWAYS_INLINE typename Isa::Bytes EncodeBlock(const EncodeSteps<Isa> &steps,
                                                   typename Isa::Bytes bytes) {
  const typename Isa::Bytes groups = Isa::Permute(bytes, steps.spread);
  return Isa::Permute(steps.alphabet, Isa::ShiftBits(steps.shifts, groups));
}

// Encodes the count bytes at in (a multiple of 3) into count / 3 * 4
// characters at out, by whole blocks and one masked block for the rest.
// Full 64-byte loads are used where inEnd, the end of the readable bytes,
// allows them.
template <class Isa>
VELK_ALWAYS_INLINE void EncodeGroups(const EncodeSteps<Isa> &steps, const uint8_t *in,
                                     uint32_t count, const uint8_t *inEnd, uint8_t *out) {
  uint32_t j = 0;
  for (; count - j >= 4 * kBlockIn && inEnd - (in + j) >= 3 * kBlockIn + kBlockChars;
       j += 4 * kBlockIn, out += 4 * kBlockChars) {
    Isa::Store(out, EncodeBlock(steps, Isa::Load(in + j)));
    Isa::Store(out + kBlockChars, EncodeBlock(steps, Isa::Load(in + j + kBlockIn)));
    Isa::Store(out + 2 * kBlockChars, EncodeBlock(steps, Isa::Load(in + j + 2 * kBlockIn)));
    Isa::Store(out + 3 * kBlockChars, EncodeBlock(steps, Isa::Load(in + j + 3 * kBlockIn)));
  }
  for (; count - j >= kBlockIn; j += kBlockIn, out += kBlockChars)
    Isa::Store(out, EncodeBlock(steps, Isa::LoadMasked(in + j, Isa::FirstBytes(kBlockIn))));
  const uint32_t rest = count - j;
  if (rest != 0)
    Isa::StoreMasked(out, EncodeBlock(steps, Isa::LoadMasked(in + j, Isa::FirstBytes(rest))),
                     Isa::FirstBytes(rest / 3 * 4));
}

// Writes whole lines of lineIn bytes (kLineIn when it is not 0, so that the
// steps are fixed when the module is built) with their CR LF; returns the
// bytes consumed and advances out.
template <class Isa, uint32_t kLineIn>
VELK_ALWAYS_INLINE uint32_t EncodeLines(const EncodeSteps<Isa> &steps, const uint8_t *in,
                                        uint32_t n, uint32_t lineIn, uint8_t *&out) {
  if (kLineIn != 0)
    lineIn = kLineIn;
  const uint32_t width = lineIn / 3 * 4;
  uint32_t i = 0;
  for (; n - i >= lineIn; i += lineIn) {
    EncodeGroups(steps, in + i, lineIn, in + n, out);
    out += width;
    out[0] = '\r';
    out[1] = '\n';
    out += 2;
  }
  return i;
}

// The encoder's write pass: every whole group in blocks, lines with their
// CR LF; the last short group and its padding by the plain pass.
template <class Isa>
uint8_t *EncodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out, uint32_t size) {
  uint8_t *const start = out;
  const EncodeSteps<Isa> steps = MakeEncodeSteps<Isa>();
  const int32_t width = codecs::LineWidth(lineWrap);
  uint32_t i = 0;
  if (width <= 0) {
    i = n / 3 * 3;
    EncodeGroups(steps, in, i, in + n, out);
    out += i / 3 * 4;
  } else {
    const uint32_t lineIn = static_cast<uint32_t>(width) / 4 * 3;
    i = width == 76 ? EncodeLines<Isa, 57>(steps, in, n, lineIn, out) // the default width
                    : EncodeLines<Isa, 0>(steps, in, n, lineIn, out);
    // The whole groups of a last line that the input does not fill, unless
    // a short group after them fills it: that line's CR LF is the plain
    // pass's, which starts at a line's start.
    const uint32_t rest = n - i;
    const uint32_t groups = rest / 3;
    if (groups != 0 && (rest % 3 == 0 || groups + 1 < lineIn / 3)) {
      EncodeGroups(steps, in + i, groups * 3, in + n, out);
      i += groups * 3;
      out += groups * 4;
    }
  }
  const uint32_t written = static_cast<uint32_t>(out - start);
  return codecs::base64::EncodeWrite(in + i, n - i, lineWrap, out, size - written);
}

// The decoder's constant vectors: the two halves of the value table, the
// multipliers of the two packing steps and the packing permute.
template <class Isa> struct DecodeSteps {
  typename Isa::Bytes low;
  typename Isa::Bytes high;
  typename Isa::Bytes pairs;
  typename Isa::Bytes quads;
  typename Isa::Bytes pack;
};

template <class Isa> VELK_ALWAYS_INLINE DecodeSteps<Isa> MakeDecodeSteps() {
  return {Isa::Table(kBase64ValueAll.value), Isa::Table(kBase64ValueAll.value + 64),
          Isa::Splat32(0x01400140), Isa::Splat32(0x00011000), Isa::Table(kBase64PackAll.index)};
}

// The values of the 64 alphabet characters of chars (the table's bytes for
// other bytes), and the class of each byte: its top bit set exactly where the
// byte is outside the alphabet (the table marks those below 0x80, and the
// others have that bit themselves).
template <class Isa>
VELK_ALWAYS_INLINE typename Isa::Bytes ValuesOf(const DecodeSteps<Isa> &steps,
                                                typename Isa::Bytes chars) {
  return Isa::Permute128(steps.low, steps.high, chars);
}
template <class Isa>
VELK_ALWAYS_INLINE typename Isa::Bytes ClassOf(typename Isa::Bytes chars,
                                               typename Isa::Bytes values) {
  return Isa::Or(values, chars);
}

// The 48 bytes of 64 values, at the front.
template <class Isa>
VELK_ALWAYS_INLINE typename Isa::Bytes PackValues(const DecodeSteps<Isa> &steps,
                                                  typename Isa::Bytes values) {
  const typename Isa::Bytes words = Isa::WordSums(Isa::PairSums(values, steps.pairs), steps.quads);
  return Isa::Permute(words, steps.pack);
}

// The layout decoder's blocks (DecodeLayout in base64.h): kChars alphabet
// characters, unclassified, into kChars / 4 * 3 bytes, by a masked load and
// store that touch nothing else.
template <class Isa, uint32_t kBlock> struct TrustedBlock {
  static constexpr uint32_t kChars = kBlock;
  static constexpr uint32_t kSpare = 0;
  static VELK_ALWAYS_INLINE void Decode(const uint8_t *p, uint8_t *out) {
    const DecodeSteps<Isa> steps = MakeDecodeSteps<Isa>();
    const typename Isa::Bytes values = ValuesOf(steps, Isa::LoadMasked(p, Isa::FirstBytes(kChars)));
    Isa::StoreMasked(out, PackValues(steps, values), Isa::FirstBytes(kChars / 4 * 3));
  }
};

// The most alphabet characters from p on, up to count of them and whole
// quads, that the first bytes of outside (one bit per byte outside the
// alphabet) allow.
VELK_ALWAYS_INLINE uint32_t WholeQuadsBefore(uint64_t outside, uint32_t count) {
  const uint32_t first = outside == 0 ? 64 : static_cast<uint32_t>(__builtin_ctzll(outside));
  return (first < count ? first : count) & ~3u;
}

// The decoder's write pass. On the encoder's own layout, lines in blocks
// without classification; then checked blocks of 64 characters, stepping
// over other bytes by the 32-byte steps; then the last characters in masked
// blocks; the rest by the plain pass. Every step consumes whole quads, so
// the plain pass takes over at a quad's start with the remaining size,
// exactly as if it had run from the start.
template <class Wide, class Narrow>
uint8_t *DecodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t size) {
  typedef typename Wide::Bytes Bytes;
  typedef typename Wide::Mask Mask;
  const uint8_t *p = in;
  const uint8_t *const end = in + n;
  uint8_t *const start = out;
  uint8_t *const outEnd = out + size;
  // Only lines gain by the layout: without line breaks, the checked blocks
  // below cost no more than unchecked ones.
  EncoderLayout layout;
  if (MatchEncoderLayout(in, n, size, kBlockChars, &layout) && layout.width != 0 &&
      !DecodeLayout<TrustedBlock<Wide, kBlockChars>, TrustedBlock<Wide, kBlockChars>,
                    TrustedBlock<Wide, 16>, TrustedBlock<Wide, kBlockChars>>(layout, in, p, end,
                                                                             out, outEnd)) {
    p = in;
    out = start;
  }
  const DecodeSteps<Wide> steps = MakeDecodeSteps<Wide>();
  // With k bytes of room left, at least 4 / 3 k more alphabet characters
  // are still to be decoded, all before the first "=": so every character
  // that a step takes is one that the plain pass would take next.
  // Pairs of blocks first, tested together, so that the loop's own steps
  // are spread over twice the characters.
  while (end - p >= 2 * kBlockChars && outEnd - out >= kBlockOut + kBlockChars) {
    const Bytes first = Wide::Load(p);
    const Bytes second = Wide::Load(p + kBlockChars);
    const Bytes firstValues = ValuesOf(steps, first);
    const Bytes secondValues = ValuesOf(steps, second);
    if (Wide::Bits(
            Wide::Or(ClassOf<Wide>(first, firstValues), ClassOf<Wide>(second, secondValues))) != 0)
      break;
    Wide::Store(out, PackValues(steps, firstValues));
    Wide::Store(out + kBlockOut, PackValues(steps, secondValues));
    p += 2 * kBlockChars;
    out += 2 * kBlockOut;
  }
  while (end - p >= kBlockChars && outEnd - out >= kBlockChars) {
    const Bytes chars = Wide::Load(p);
    const Bytes values = ValuesOf(steps, chars);
    if (Wide::Bits(ClassOf<Wide>(chars, values)) == 0) {
      Wide::Store(out, PackValues(steps, values));
      p += kBlockChars;
      out += kBlockOut;
    } else if (!DecodeWindow<Narrow>(p, end, out)) {
      DecodeStep<Narrow>(p, end, out);
    }
  }
  // The last characters: masked blocks of whole quads of alphabet
  // characters, as many as the room allows; a run of other bytes stepped
  // over, a quad split by them decoded a character at a time.
  while (p != end && out != outEnd) {
    const uint32_t left = static_cast<uint32_t>(end - p);
    const Mask readable = Wide::FirstBytes(left);
    const Bytes chars = Wide::LoadMasked(p, readable);
    const Bytes values = ValuesOf(steps, chars);
    const uint32_t room = static_cast<uint32_t>(outEnd - out) / 3 * 4;
    // The bytes that the mask leaves out load as 0, outside the alphabet.
    const uint32_t take =
        WholeQuadsBefore(Wide::Bits(ClassOf<Wide>(chars, values)), room < 64 ? room : 64);
    if (take != 0) {
      Wide::StoreMasked(out, PackValues(steps, values), Wide::FirstBytes(take / 4 * 3));
      p += take;
      out += take / 4 * 3;
    } else if (!InAlphabet(*p)) {
      while (p != end && !InAlphabet(*p))
        ++p;
    } else if (outEnd - out >= 3) {
      DecodeQuadByBytes(p, end, out);
    } else {
      break;
    }
  }
  return codecs::base64::DecodeWrite(p, static_cast<uint32_t>(end - p), 0, out,
                                     static_cast<uint32_t>(outEnd - out));
}

// The decoder's size pass: alphabet characters before the first "=". Steps
// of four blocks are classified together by one test of their top bits; a
// step that fails the test and holds no "=" is counted by the masks of the
// bytes outside the alphabet. From the step with the first "=" on, blocks
// are counted one at a time up to it, the last bytes by one masked block.
template <class Isa> int64_t DecodedSize(const uint8_t *in, uint32_t n, int32_t) {
  typedef typename Isa::Bytes Bytes;
  typedef typename Isa::Mask Mask;
  constexpr uint32_t kStep = 4 * kBlockChars;
  const DecodeSteps<Isa> steps = MakeDecodeSteps<Isa>();
  uint64_t count = 0;
  uint32_t i = 0;
  for (; n - i >= kStep; i += kStep) {
    // Four named blocks rather than an array, which one compiler keeps in
    // memory.
    const Bytes a = Isa::Load(in + i);
    const Bytes b = Isa::Load(in + i + kBlockChars);
    const Bytes c = Isa::Load(in + i + 2 * kBlockChars);
    const Bytes d = Isa::Load(in + i + 3 * kBlockChars);
    const Bytes classA = ClassOf<Isa>(a, ValuesOf(steps, a));
    const Bytes classB = ClassOf<Isa>(b, ValuesOf(steps, b));
    const Bytes classC = ClassOf<Isa>(c, ValuesOf(steps, c));
    const Bytes classD = ClassOf<Isa>(d, ValuesOf(steps, d));
    if (Isa::Bits(Isa::Or(Isa::Or(classA, classB), Isa::Or(classC, classD))) == 0) {
      count += kStep;
      continue;
    }
    const Mask equals = Isa::Equal(a, kBase64Pad) | Isa::Equal(b, kBase64Pad) |
                        Isa::Equal(c, kBase64Pad) | Isa::Equal(d, kBase64Pad);
    if (equals != 0)
      break;
    count += Isa::PopCount(~Isa::Bits(classA)) + Isa::PopCount(~Isa::Bits(classB)) +
             Isa::PopCount(~Isa::Bits(classC)) + Isa::PopCount(~Isa::Bits(classD));
  }
  for (;;) {
    const uint32_t left = n - i;
    const Mask readable = Isa::FirstBytes(left);
    const Bytes chars = Isa::LoadMasked(in + i, readable);
    const Mask inside = ~Isa::Bits(ClassOf<Isa>(chars, ValuesOf(steps, chars))) & readable;
    const Mask equals = Isa::Equal(chars, kBase64Pad) & readable;
    if (equals != 0) {
      count += Isa::PopCount(inside & ((equals & (0 - equals)) - 1));
      break;
    }
    count += Isa::PopCount(inside);
    if (left <= kBlockChars)
      break;
    i += kBlockChars;
  }
  return static_cast<int64_t>(3 * count / 4);
}

} // namespace base64::vbmi
} // namespace
} // namespace codecs::simd

#endif
