// base64_vbmi.h: the Base64 kernels of the AVX-512 implementation, on the
// whole-vector byte permutes of VBMI (Avx512, x86_avx512.h).
//
// A 64-byte permute spreads, and another looks up, a whole block in one
// instruction each: the encoder is three steps a block (permute, multishift,
// permute of the alphabet, which reads only an index's low 6 bits, so the
// values need no mask), the decoder one 128-byte table lookup whose top bit
// marks a byte outside the alphabet, so one test classifies the block.
//
// The bulk moves whole vectors, since a masked move streams from memory at
// a fraction of a full one's rate; masked loads and stores meet the ends of
// the input and the result, touching only the bytes of their mask, so the
// plain pass is left only what it alone decides (the last group, padding, a
// last short line's CR LF, malformed text). Text with other line breaks is
// joined over a run of one or two bytes outside the alphabet, the step's
// length fixed by a predicted branch; any other block has its alphabet
// characters compressed to the front (VBMI2).
//
// The kernels are written over the 64-byte vocabulary (Isa), so that a test
// can run their logic over a vocabulary of plain loops on a processor
// without AVX-512. Include after the vocabulary.
#ifndef VELK_CODECS_SIMD_KERNELS_BASE64_VBMI_H
#define VELK_CODECS_SIMD_KERNELS_BASE64_VBMI_H

#include <stdint.h>

#include "codecs/base64.h"
#include "codecs/byte_rules.h"
#include "codecs/cpu.h"
#include "codecs/simd/kernels/base64.h"
#include "codecs/simd/kernels/tables.h"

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

// The characters of the groups that spread picks out of bytes.
template <class Isa>
VELK_ALWAYS_INLINE typename Isa::Bytes
EncodeSpread(const EncodeSteps<Isa> &steps, typename Isa::Bytes bytes, typename Isa::Bytes spread) {
  const typename Isa::Bytes groups = Isa::Permute(bytes, spread);
  return Isa::Permute(steps.alphabet, Isa::ShiftBits(steps.shifts, groups));
}

// The characters of the first 48 bytes of bytes.
template <class Isa>
VELK_ALWAYS_INLINE typename Isa::Bytes EncodeBlock(const EncodeSteps<Isa> &steps,
                                                   typename Isa::Bytes bytes) {
  return EncodeSpread(steps, bytes, steps.spread);
}

// The 48 bytes of one block at in: a full load where inEnd, the end of the
// readable bytes, leaves 64 bytes from in (a masked load streams from
// memory at a fraction of a full one's rate), a masked one otherwise.
template <class Isa>
VELK_ALWAYS_INLINE typename Isa::Bytes LoadBlock(const uint8_t *in, const uint8_t *inEnd) {
  return inEnd - in >= kBlockChars ? Isa::Load(in) : Isa::LoadMasked(in, Isa::FirstBytes(kBlockIn));
}

// Encodes the count bytes at in (a multiple of 3) into count / 3 * 4
// characters at out, by whole blocks and one masked block for the rest.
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
    Isa::Store(out, EncodeBlock(steps, LoadBlock<Isa>(in + j, inEnd)));
  const uint32_t rest = count - j;
  if (rest != 0)
    Isa::StoreMasked(out, EncodeBlock(steps, Isa::LoadMasked(in + j, Isa::FirstBytes(rest))),
                     Isa::FirstBytes(rest / 3 * 4));
}

// Encodes the last n bytes at in (fewer than a block) with the padding of
// a short last group: the masked load gives 0 behind the input, so the
// characters of a short group are those of its bits followed by 0 bits,
// and "=" takes the places that it does not fill.
template <class Isa>
VELK_ALWAYS_INLINE void EncodeLastGroups(const EncodeSteps<Isa> &steps, const uint8_t *in,
                                         uint32_t n, uint8_t *out) {
  const uint32_t chars = (n + 2) / 3 * 4;
  const uint32_t filled = chars - (3 - n % 3) % 3;
  const typename Isa::Bytes encoded = EncodeBlock(steps, Isa::LoadMasked(in, Isa::FirstBytes(n)));
  Isa::StoreMasked(out, Isa::Select(Isa::FirstBytes(filled), encoded, Isa::Splat(kBase64Pad)),
                   Isa::FirstBytes(chars));
}

// Encodes one line of lineIn bytes (at least one block, a multiple of 3)
// into its lineIn / 3 * 4 characters at out by full stores that end within
// the line: whole blocks, then one block that ends at the line's end and
// writes some characters again.
template <class Isa>
VELK_ALWAYS_INLINE void EncodeLine(const EncodeSteps<Isa> &steps, const uint8_t *in,
                                   uint32_t lineIn, const uint8_t *inEnd, uint8_t *out) {
  uint32_t j = 0;
  for (; lineIn - j >= kBlockIn; j += kBlockIn)
    Isa::Store(out + j / 3 * 4, EncodeBlock(steps, LoadBlock<Isa>(in + j, inEnd)));
  if (j != lineIn) {
    const uint32_t at = lineIn - kBlockIn;
    Isa::Store(out + at / 3 * 4, EncodeBlock(steps, LoadBlock<Isa>(in + at, inEnd)));
  }
}

// Writes the lines of 76 characters, with their CR LF, of the 57-byte
// lines at in while 64 bytes are readable from a line's start; returns the
// bytes consumed and advances out. A line is one load, its first 48 bytes
// by the block step and its last 9, from the same load, into 12 characters
// and the CR LF in 16 bytes, whose last 2 the next line's first store
// writes again (the 7 bytes readable behind the line make 8 characters or
// more of it, so those 2 lie within the result): one load and 80 bytes
// stored a line, where two overlapping blocks take two loads and 128.
template <class Isa>
VELK_ALWAYS_INLINE uint32_t EncodeLines76(const EncodeSteps<Isa> &steps, const uint8_t *in,
                                          uint32_t n, uint8_t *&out) {
  typedef typename Isa::Bytes Bytes;
  const Bytes spreadEnd = Isa::Table(kBase64SpreadLine76End.index);
  const Bytes lineEnd = Isa::Splat32(0x0A0D0A0D); // "\r\n" in bytes 12 and 13
  constexpr typename Isa::Mask kLineEndBytes = 0xF000;
  uint32_t i = 0;
  for (; n - i >= kBlockChars; i += 57, out += 78) {
    const Bytes bytes = Isa::Load(in + i);
    Isa::Store(out, EncodeBlock(steps, bytes));
    Isa::StoreLow16(out + kBlockChars,
                    Isa::Select(kLineEndBytes, lineEnd, EncodeSpread(steps, bytes, spreadEnd)));
  }
  return i;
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
  if constexpr (kLineIn == 57)
    i = EncodeLines76(steps, in, n, out);
  for (; n - i >= lineIn; i += lineIn) {
    if (lineIn >= kBlockIn)
      EncodeLine(steps, in + i, lineIn, in + n, out);
    else
      EncodeGroups(steps, in + i, lineIn, in + n, out);
    out += width;
    out[0] = '\r';
    out[1] = '\n';
    out += 2;
  }
  return i;
}

// The encoder's write pass with line breaks: whole lines in blocks, with
// their CR LF; the last short group, its padding and its line's CR LF by
// the plain pass. Out of line, so that the pass without line breaks, the
// one short strings take, keeps to a few registers.
template <class Isa>
__attribute__((noinline)) uint8_t *EncodeLinesWrite(const uint8_t *in, uint32_t n, int32_t lineWrap,
                                                    uint8_t *out, uint32_t size) {
  uint8_t *const start = out;
  const EncodeSteps<Isa> steps = MakeEncodeSteps<Isa>();
  const uint32_t width = static_cast<uint32_t>(codecs::LineWidth(lineWrap));
  const uint32_t lineIn = width / 4 * 3;
  uint32_t i = width == 76 ? EncodeLines<Isa, 57>(steps, in, n, lineIn, out) // the default width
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
  const uint32_t written = static_cast<uint32_t>(out - start);
  return codecs::base64::EncodeWrite(in + i, n - i, lineWrap, out, size - written);
}

// The encoder's write pass. Without line breaks every group in blocks, the
// last short group and its padding too.
template <class Isa>
uint8_t *EncodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out, uint32_t size) {
  if (codecs::LineWidth(lineWrap) > 0)
    return EncodeLinesWrite<Isa>(in, n, lineWrap, out, size);
  const EncodeSteps<Isa> steps = MakeEncodeSteps<Isa>();
  uint8_t *const end = out + (uint64_t{n} + 2) / 3 * 4;
  const uint32_t misalign = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out)) % kBlockChars;
  if (n >= 1024 && misalign % 4 == 0 && misalign != 0) {
    Isa::Store(out, EncodeBlock(steps, Isa::Load(in)));
    const uint32_t lead = (kBlockChars - misalign) / 4 * 3;
    in += lead;
    n -= lead;
    out += lead / 3 * 4;
  }
  const uint32_t blocks = n / kBlockIn * kBlockIn;
  EncodeGroups(steps, in, blocks, in + n, out);
  if (n != blocks)
    EncodeLastGroups(steps, in + blocks, n - blocks, out + blocks / 3 * 4);
  return end;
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

// The 32-bit words of 64 values, each quad's 24 bits in its low 3 bytes.
template <class Isa>
VELK_ALWAYS_INLINE typename Isa::Bytes QuadWords(const DecodeSteps<Isa> &steps,
                                                 typename Isa::Bytes values) {
  return Isa::WordSums(Isa::PairSums(values, steps.pairs), steps.quads);
}

// The 48 bytes of 64 values, at the front.
template <class Isa>
VELK_ALWAYS_INLINE typename Isa::Bytes PackValues(const DecodeSteps<Isa> &steps,
                                                  typename Isa::Bytes values) {
  return Isa::Permute(QuadWords(steps, values), steps.pack);
}

// The layout decoder's block for lines of 76 characters: the whole line, by
// full loads of its first and its last 64 characters, whose words one
// permute of both packs into the line's 57 bytes; the full store needs 7
// bytes of room behind them.
template <class Isa> struct TrustedLine76 {
  static constexpr uint32_t kChars = 76;
  static constexpr uint32_t kSpare = kBlockChars - kChars / 4 * 3;
  static VELK_ALWAYS_INLINE void Decode(const uint8_t *p, uint8_t *out) {
    const DecodeSteps<Isa> steps = MakeDecodeSteps<Isa>();
    const typename Isa::Bytes first = QuadWords(steps, ValuesOf(steps, Isa::Load(p)));
    const typename Isa::Bytes last =
        QuadWords(steps, ValuesOf(steps, Isa::Load(p + kChars - kBlockChars)));
    Isa::Store(out, Isa::Permute128(first, last, Isa::Table(kBase64PackLine76.index)));
  }
};

// The layout decoder's blocks within lines: 64 characters by a full load,
// their 48 bytes by a full store, which needs 16 bytes of room behind them.
template <class Isa> struct TrustedLineBlock {
  static constexpr uint32_t kChars = kBlockChars;
  static constexpr uint32_t kSpare = kBlockChars - kBlockOut;
  static VELK_ALWAYS_INLINE void Decode(const uint8_t *p, uint8_t *out) {
    const DecodeSteps<Isa> steps = MakeDecodeSteps<Isa>();
    Isa::Store(out, PackValues(steps, ValuesOf(steps, Isa::Load(p))));
  }
};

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

// One step of the decoder's write pass over the 64 bytes at p, which hold
// bytes outside the alphabet (outside has a bit for each), with at least 64
// bytes of room at out: the alphabet characters among them compressed to the
// front and decoded, as many whole quads as there are, p left just behind
// the last character taken; bytes that hold no character skipped; a quad
// with fewer than 4 characters here decoded a character at a time.
template <class Isa>
VELK_ALWAYS_INLINE void DecodeCompressed(const DecodeSteps<Isa> &steps, typename Isa::Bytes values,
                                         typename Isa::Mask outside, const uint8_t *&p,
                                         const uint8_t *end, uint8_t *&out) {
  const typename Isa::Mask inside = ~outside;
  const uint32_t take = Isa::PopCount(inside) & ~3u;
  if (take != 0) {
    Isa::Store(out, PackValues(steps, Isa::Compress(values, inside)));
    // The characters of a split last quad (up to 3) are left: the last
    // character taken is the highest of what remains.
    uint64_t taken = inside;
    for (uint32_t k = take; k < Isa::PopCount(inside); ++k)
      taken &= ~(uint64_t{1} << (63 - __builtin_clzll(taken)));
    p += 64 - __builtin_clzll(taken);
    out += take / 4 * 3;
  } else if (inside == 0) {
    p += kBlockChars;
  } else {
    DecodeQuadByBytes(p, end, out);
  }
}

// Decodes the 64 characters at p joined over one run of kRun bytes outside
// the alphabet that starts at first (a line break, LF or CR LF): those
// before first, then those from first + kRun on, loaded again behind it.
// The run's length is a constant here, so that where the next step starts
// does not wait for this one's classification: the processor predicts the
// branch that chose kRun and runs ahead. Needs 64 + kRun readable bytes at
// p and 64 bytes of room; false, with nothing done, when the joined bytes
// are not all alphabet characters.
template <class Isa, uint32_t kRun>
VELK_ALWAYS_INLINE bool DecodeJoined(const DecodeSteps<Isa> &steps, typename Isa::Bytes chars,
                                     uint32_t first, const uint8_t *&p, uint8_t *&out) {
  typedef typename Isa::Bytes Bytes;
  const Bytes joined = Isa::Select(Isa::FirstBytes(first), chars, Isa::Load(p + kRun));
  const Bytes values = ValuesOf(steps, joined);
  if (Isa::Bits(ClassOf<Isa>(joined, values)) != 0)
    return false;
  Isa::Store(out, PackValues(steps, values));
  p += kBlockChars + kRun;
  out += kBlockOut;
  return true;
}

// The layout decoder over lines (DecodeLayout in base64.h), lines of 76
// characters (the default width) whole by TrustedLine76, others by blocks.
template <class Isa>
VELK_ALWAYS_INLINE bool DecodeLayoutLines(const EncoderLayout &layout, const uint8_t *in,
                                          const uint8_t *&p, const uint8_t *end, uint8_t *&out,
                                          uint8_t *outEnd) {
  if (layout.width != 76)
    return DecodeLayout<TrustedBlock<Isa, kBlockChars>, TrustedLineBlock<Isa>,
                        TrustedLineBlock<Isa>, TrustedBlock<Isa, kBlockChars>>(layout, in, p, end,
                                                                               out, outEnd);
  const uint8_t *const charsEnd = in + LayoutOffset(layout, layout.count);
  return DecodeLines<TrustedLine76<Isa>, TrustedLine76<Isa>, 76>(76, p, end, charsEnd, out,
                                                                 outEnd) &&
         LayoutBreaksFrom(layout, in, p);
}

// The shortest text that the decoder checks for the encoder's own layout.
constexpr uint32_t kLayoutLeast = 4 * kBlockChars;

// The decoder's write pass. On the encoder's own layout, lines in blocks
// without classification; then checked blocks of 64 characters, a block
// with other bytes joined over its line break (DecodeJoined) or compressed
// to its alphabet characters (DecodeCompressed); then the last characters in masked
// blocks; the rest by the plain pass. Every step consumes whole quads, so
// the plain pass takes over at a quad's start with the remaining size,
// exactly as if it had run from the start.
template <class Isa>
uint8_t *DecodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t size) {
  typedef typename Isa::Bytes Bytes;
  typedef typename Isa::Mask Mask;
  const uint8_t *p = in;
  const uint8_t *const end = in + n;
  uint8_t *const start = out;
  uint8_t *const outEnd = out + size;
  // Only lines gain by the layout, and only over a few of them (the check
  // looks for the first line's end a byte at a time): without line breaks,
  // the checked blocks below cost no more than unchecked ones.
  EncoderLayout layout;
  if (n >= kLayoutLeast && MatchEncoderLayout(in, n, size, kBlockChars, &layout) &&
      layout.width != 0 && !DecodeLayoutLines<Isa>(layout, in, p, end, out, outEnd)) {
    p = in;
    out = start;
  }
  const DecodeSteps<Isa> steps = MakeDecodeSteps<Isa>();
  // A load that straddles two cache lines streams from memory at a fraction
  // of an aligned one's rate: when whole quads reach the next 64-byte
  // boundary, one block takes the characters up to it (its bytes behind
  // them are written again by the next step).
  const uint32_t lead =
      (kBlockChars - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) % kBlockChars)) %
      kBlockChars;
  if (lead % 4 == 0 && lead != 0 && end - p >= 5 * kBlockChars && outEnd - out >= 4 * kBlockChars) {
    const Bytes chars = Isa::Load(p);
    const Bytes values = ValuesOf(steps, chars);
    if (Isa::Bits(ClassOf<Isa>(chars, values)) == 0) {
      Isa::Store(out, PackValues(steps, values));
      p += lead;
      out += lead / 4 * 3;
    }
  }
  // With k bytes of room left, at least 4 / 3 k more alphabet characters
  // are still to be decoded, all before the first "=": so every character
  // that a step takes is one that the plain pass would take next.
  // Steps of four blocks first, tested together, their 192 bytes packed
  // into three full vectors (no store writes over another); then pairs.
  while (end - p >= 4 * kBlockChars && outEnd - out >= 3 * kBlockChars) {
    const Bytes a = Isa::Load(p);
    const Bytes b = Isa::Load(p + kBlockChars);
    const Bytes c = Isa::Load(p + 2 * kBlockChars);
    const Bytes d = Isa::Load(p + 3 * kBlockChars);
    const Bytes valuesA = ValuesOf(steps, a);
    const Bytes valuesB = ValuesOf(steps, b);
    const Bytes valuesC = ValuesOf(steps, c);
    const Bytes valuesD = ValuesOf(steps, d);
    if (Isa::Bits(Isa::Or(Isa::Or(ClassOf<Isa>(a, valuesA), ClassOf<Isa>(b, valuesB)),
                          Isa::Or(ClassOf<Isa>(c, valuesC), ClassOf<Isa>(d, valuesD)))) != 0)
      break;
    const Bytes wordsA = QuadWords(steps, valuesA);
    const Bytes wordsB = QuadWords(steps, valuesB);
    const Bytes wordsC = QuadWords(steps, valuesC);
    const Bytes wordsD = QuadWords(steps, valuesD);
    Isa::Store(out, Isa::Permute128(wordsA, wordsB, Isa::Table(kBase64PackFour[0].index)));
    Isa::Store(out + kBlockChars,
               Isa::Permute128(wordsB, wordsC, Isa::Table(kBase64PackFour[1].index)));
    Isa::Store(out + 2 * kBlockChars,
               Isa::Permute128(wordsC, wordsD, Isa::Table(kBase64PackFour[2].index)));
    p += 4 * kBlockChars;
    out += 3 * kBlockChars;
  }
  while (end - p >= 2 * kBlockChars && outEnd - out >= kBlockOut + kBlockChars) {
    const Bytes first = Isa::Load(p);
    const Bytes second = Isa::Load(p + kBlockChars);
    const Bytes firstValues = ValuesOf(steps, first);
    const Bytes secondValues = ValuesOf(steps, second);
    if (Isa::Bits(Isa::Or(ClassOf<Isa>(first, firstValues), ClassOf<Isa>(second, secondValues))) !=
        0)
      break;
    Isa::Store(out, PackValues(steps, firstValues));
    Isa::Store(out + kBlockOut, PackValues(steps, secondValues));
    p += 2 * kBlockChars;
    out += 2 * kBlockOut;
  }
  while (end - p >= kBlockChars && outEnd - out >= kBlockChars) {
    const Bytes chars = Isa::Load(p);
    const Bytes values = ValuesOf(steps, chars);
    const Mask outside = Isa::Bits(ClassOf<Isa>(chars, values));
    if (outside == 0) {
      Isa::Store(out, PackValues(steps, values));
      p += kBlockChars;
      out += kBlockOut;
      continue;
    }
    if (end - p >= kBlockChars + 2) {
      // One run of one or two bytes: the bits from first on are 1 or 3.
      const uint32_t first = static_cast<uint32_t>(__builtin_ctzll(outside));
      const Mask run = outside >> first;
      if (run == 1 && DecodeJoined<Isa, 1>(steps, chars, first, p, out))
        continue;
      if (run == 3 && DecodeJoined<Isa, 2>(steps, chars, first, p, out))
        continue;
    }
    DecodeCompressed(steps, values, outside, p, end, out);
  }
  // The last characters: masked blocks of whole quads of alphabet
  // characters, as many as the room allows; a run of other bytes stepped
  // over, a quad split by them decoded a character at a time.
  while (p != end && out != outEnd) {
    const uint32_t left = static_cast<uint32_t>(end - p);
    const Mask readable = Isa::FirstBytes(left);
    const Bytes chars = Isa::LoadMasked(p, readable);
    const Bytes values = ValuesOf(steps, chars);
    const uint32_t bytesLeft = static_cast<uint32_t>(outEnd - out);
    const uint32_t room = bytesLeft / 3 * 4;
    // The bytes that the mask leaves out load as 0, outside the alphabet.
    const Mask outside = Isa::Bits(ClassOf<Isa>(chars, values));
    // The characters of the result's last bytes, a short last quad's too:
    // when they are all here, with no other byte among them, one masked
    // store ends the result (the values behind them are cleared, so that
    // the packing carries nothing into the last bytes).
    if (bytesLeft <= kBlockOut) {
      const Mask needed = Isa::FirstBytes(room + (bytesLeft % 3 != 0 ? bytesLeft % 3 + 1 : 0));
      if ((outside & needed) == 0) {
        const Bytes kept = Isa::Select(needed, values, Isa::Splat(0));
        Isa::StoreMasked(out, PackValues(steps, kept), Isa::FirstBytes(bytesLeft));
        return outEnd;
      }
    }
    const uint32_t take = WholeQuadsBefore(outside, room < 64 ? room : 64);
    if (take != 0) {
      Isa::StoreMasked(out, PackValues(steps, values), Isa::FirstBytes(take / 4 * 3));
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
  // The bytes up to the next 64-byte boundary first, so that no load of the
  // steps straddles two cache lines (unless an "=" is among them).
  const uint32_t lead =
      (kBlockChars - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(in) % kBlockChars)) %
      kBlockChars;
  if (lead != 0 && n >= 2 * kStep) {
    const Bytes chars = Isa::Load(in);
    const Mask head = Isa::FirstBytes(lead);
    if ((Isa::Equal(chars, kBase64Pad) & head) == 0) {
      count += Isa::PopCount(~Isa::Bits(ClassOf<Isa>(chars, ValuesOf(steps, chars))) & head);
      i = lead;
    }
  }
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
