// base64_x86.h: the Base64 vector loops, written once for the 16-byte (Sse)
// and 32-byte (Avx2) operations of x86_sse.h and x86_avx2.h.
//
// Encoding turns each block of 3k input bytes into 4k characters: the bytes
// are spread so that every 32-bit word holds one group of three, two
// multiplies move the four 6-bit values of the group into its four bytes,
// and one 16-entry lookup finds the offset from each value to its character.
// Lines are written whole: the blocks that fit, one more block that ends
// where the line ends (overlapping the one before; it writes the same
// characters again), then CR LF. What is left at the end of the input, with
// fewer than 4 readable bytes behind its last block, goes to the plain pass.
//
// Decoding classifies each character by its two nibbles (byte_classes.h).
// A vector of alphabet characters is turned into values by one offset per
// high nibble and packed, four values to three bytes, by two multiply-adds.
// A vector that holds one run of bytes outside the alphabet (a line break)
// is joined to the characters behind the run, loaded again, and decoded
// whole. Any other vector with bytes outside the alphabet is decoded up to
// the last whole quad before them, and they are stepped over; a quad that
// is split by them is decoded one character at a time. The size pass counts alphabet characters
// before the first "=" by population counts of the classification bits.
//
// Neither pass reads outside the input or writes outside the result: every
// vector load lies within the n bytes, and a vector store is made only when
// the result has a full vector of room left at that point; the bytes that a
// partial store writes past its part are written again, correctly, by the
// steps that follow. The last bytes always go to the plain passes, which
// decide padding and the end of the input.
#ifndef VELK_CODECS_BASE64_X86_H
#define VELK_CODECS_BASE64_X86_H

#include <stdint.h>

#include "codecs/base64.h"
#include "codecs/base64_layout.h"
#include "codecs/byte_classes.h"

namespace codecs {
namespace {

// Encoding: the lookup index of a 6-bit value v: the part of v above 51,
// plus 1 when v is above 25; so 0 for 0..25, 1 for 26..51, 2..13 for 52..63.
constexpr int EncodeShiftIndex(int v) {
  return (v > 51 ? v - 51 : 0) + (v > 25 ? 1 : 0);
}

// Encoding: what to add to v to get its character, by EncodeShiftIndex.
constexpr uint8_t EncodeShift(int v) {
  return static_cast<uint8_t>(kBase64Alphabet[v] - v);
}
alignas(16) constexpr uint8_t kEncodeShift[16] = {EncodeShift(0),
                                                  EncodeShift(26),
                                                  EncodeShift(52),
                                                  EncodeShift(53),
                                                  EncodeShift(54),
                                                  EncodeShift(55),
                                                  EncodeShift(56),
                                                  EncodeShift(57),
                                                  EncodeShift(58),
                                                  EncodeShift(59),
                                                  EncodeShift(60),
                                                  EncodeShift(61),
                                                  EncodeShift(62),
                                                  EncodeShift(63),
                                                  0,
                                                  0};

// Whether every value gets its character through kEncodeShift.
constexpr bool EncodeShiftsMatchAlphabet() {
  for (int v = 0; v < 64; ++v)
    if (static_cast<uint8_t>(v + kEncodeShift[EncodeShiftIndex(v)]) !=
        static_cast<uint8_t>(kBase64Alphabet[v]))
      return false;
  return true;
}
static_assert(EncodeShiftsMatchAlphabet(), "encoding offsets give the alphabet");

// Decoding: the lookup index of an alphabet character c is its high nibble,
// less one for "/", which shares its nibble with "+" but not its offset.
constexpr int DecodeShiftIndex(int c) {
  return (c >> 4) - (c == '/' ? 1 : 0);
}

struct DecodeShiftTable {
  alignas(16) uint8_t shift[16];
  bool consistent; // every character of an index needs the same offset
};

// Decoding: what to add to a character to get its value, by DecodeShiftIndex.
constexpr DecodeShiftTable MakeDecodeShifts() {
  DecodeShiftTable t{};
  bool set[16] = {};
  t.consistent = true;
  for (int c = 0; c < 256; ++c) {
    if (kBase64Decode.value[c] == kBase64Invalid)
      continue;
    const int at = DecodeShiftIndex(c);
    const uint8_t shift = static_cast<uint8_t>(kBase64Decode.value[c] - c);
    if (set[at] && t.shift[at] != shift)
      t.consistent = false;
    t.shift[at] = shift;
    set[at] = true;
  }
  return t;
}
inline constexpr DecodeShiftTable kDecodeShifts = MakeDecodeShifts();
static_assert(kDecodeShifts.consistent, "one offset per lookup index");

// Encodes V::kEncodeIn bytes at in (reading 4 more, and with kAfterFour 4
// before) into V::kWidth characters.
template <class V, bool kAfterFour>
VELK_ALWAYS_INLINE typename V::Bytes EncodeBlock(const uint8_t *in) {
  typedef typename V::Bytes B;
  const B groups = kAfterFour ? V::SpreadGroupsAfterFour(in) : V::SpreadGroups(in);
  // Per 32-bit word: values 0 and 2 shifted down by 10 and 6 bits in their
  // 16-bit halves, values 1 and 3 shifted up by 4 and 8.
  const B first = V::MulHi16(groups & V::Splat32(0x0FC0FC00), V::Splat32(0x04000040));
  const B second = V::MulLo16(groups & V::Splat32(0x003F03F0), V::Splat32(0x01000010));
  const B values = first | second;
  // EncodeShiftIndex: a true comparison is 0xFF, so subtracting it adds 1.
  const B index = V::SubSat(values, V::Splat(51)) - reinterpret_cast<B>(values > 25);
  return values + V::Lookup(V::Broadcast(kEncodeShift), index);
}

// Writes one line of lineIn bytes (at least V::kEncodeIn, a multiple of 3)
// as its characters, reading at most 4 bytes behind the line, and with
// kAfterFour 4 before it.
template <class V, bool kAfterFour>
VELK_ALWAYS_INLINE void EncodeLine(const uint8_t *in, uint32_t lineIn, uint8_t *out) {
  typedef typename V::Half H;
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
template <class V, uint32_t kLineIn>
VELK_ALWAYS_INLINE uint32_t EncodeLines(const uint8_t *in, uint32_t n, uint32_t lineIn,
                                        uint8_t *&out) {
  if (kLineIn != 0)
    lineIn = kLineIn;
  const uint32_t width = lineIn / 3 * 4;
  uint32_t i = 0;
  for (; n - i >= lineIn + 4; i += lineIn) {
    if (i == 0)
      EncodeLine<V, false>(in, lineIn, out);
    else
      EncodeLine<V, true>(in + i, lineIn, out);
    out += width;
    out[0] = '\r';
    out[1] = '\n';
    out += 2;
  }
  return i;
}

// The encoder's write pass: whole lines (or, without line breaks, pairs of
// blocks) in vectors, the rest by the plain pass from a line's start.
template <class V>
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
  } else {
    const uint32_t lineIn = static_cast<uint32_t>(width) / 4 * 3;
    if (width == 76)
      i = EncodeLines<V, 57>(in, n, lineIn, out); // the default width, with its steps fixed
    else if (lineIn >= V::kEncodeIn)
      i = EncodeLines<V, 0>(in, n, lineIn, out);
  }
  const uint32_t written = static_cast<uint32_t>(out - start);
  return Base64EncodeWrite(in + i, n - i, lineWrap, out, size - written);
}

// 0xFF in each byte of chars that is outside the alphabet, 0 elsewhere.
template <class V>
VELK_ALWAYS_INLINE typename V::Bytes OutsideAlphabetBytes(typename V::Bytes chars) {
  typedef typename V::Bytes B;
  const B high = V::Lookup(V::Broadcast(kBase64AlphabetClass.high), V::HighNibbles(chars));
  // Indexed by the whole byte: the low nibble, or 0 for bytes 0x80 and above.
  const B low = V::Lookup(V::Broadcast(kBase64AlphabetClass.low), chars);
  return reinterpret_cast<B>((high & low) == 0);
}

// One bit per byte of chars that is outside the alphabet.
template <class V> VELK_ALWAYS_INLINE uint32_t OutsideAlphabet(typename V::Bytes chars) {
  return V::Bits(OutsideAlphabetBytes<V>(chars));
}

// The size pass's bulk: steps of four vectors without "=", the bytes outside
// the alphabet counted in byte lanes (up to 4 a step, so 63 steps fit in a
// byte before the lanes are summed). Advances i to the first step that holds
// an "=", or to where fewer than four vectors are left; returns the alphabet
// characters before i.
template <class V> uint64_t CountWithoutEquals(const uint8_t *in, uint32_t n, uint32_t &i) {
  typedef typename V::Bytes B;
  constexpr uint32_t kStep = 4 * V::kWidth;
  constexpr uint32_t kStepsPerSum = 63;
  uint64_t count = 0;
  for (;;) {
    uint32_t steps = (n - i) / kStep;
    if (steps == 0)
      return count;
    if (steps > kStepsPerSum)
      steps = kStepsPerSum;
    B outside = B{};
    uint32_t s = 0;
    for (; s < steps; ++s, i += kStep) {
      const B a = V::Load(in + i);
      const B b = V::Load(in + i + V::kWidth);
      const B c = V::Load(in + i + 2 * V::kWidth);
      const B d = V::Load(in + i + 3 * V::kWidth);
      const B equals = reinterpret_cast<B>(a == '=') | reinterpret_cast<B>(b == '=') |
                       reinterpret_cast<B>(c == '=') | reinterpret_cast<B>(d == '=');
      if (V::Bits(equals) != 0)
        break;
      // Each 0xFF subtracted adds 1 to its lane.
      outside = outside - OutsideAlphabetBytes<V>(a) - OutsideAlphabetBytes<V>(b) -
                OutsideAlphabetBytes<V>(c) - OutsideAlphabetBytes<V>(d);
    }
    count += uint64_t{s} * kStep - V::SumBytes(outside);
    if (s < steps)
      return count;
  }
}

// The decoder's size pass: alphabet characters before the first "=", in
// steps of four vectors, then two at a time up to the "=", then the plain
// rule for the last bytes.
template <class V> int64_t DecodedSize(const uint8_t *in, uint32_t n) {
  typedef typename V::Bytes B;
  constexpr uint32_t kStep = 2 * V::kWidth;
  uint32_t i = 0;
  uint64_t count = CountWithoutEquals<V>(in, n, i);
  for (; n - i >= kStep; i += kStep) {
    const B a = V::Load(in + i);
    const B b = V::Load(in + i + V::kWidth);
    const uint64_t outside = OutsideAlphabet<V>(a) | uint64_t{OutsideAlphabet<V>(b)} << V::kWidth;
    const uint64_t equals = V::Bits(reinterpret_cast<B>(a == '=')) |
                            uint64_t{V::Bits(reinterpret_cast<B>(b == '='))} << V::kWidth;
    if (equals != 0) {
      const uint64_t before = (equals & (0 - equals)) - 1; // the bytes before the first "="
      count += V::PopCount(~outside & before);
      return static_cast<int64_t>(3 * count / 4);
    }
    count += kStep - V::PopCount(outside);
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
      chars + V::Lookup(V::Broadcast(kDecodeShifts.shift), V::HighNibbles(chars) + slash);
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

// Decodes kWidth alphabet characters at p into the first 3 / 4 of a vector
// stored at out; no byte is classified.
template <class V> VELK_ALWAYS_INLINE void DecodeTrusted(const uint8_t *p, uint8_t *out) {
  V::Store(out, DecodeBlock<V>(V::Load(p)));
}

// Decodes full lines of width characters (kWidth when it is not 0, so that
// the steps within a line are fixed when the module is built), each
// followed by CR LF, which is checked first; false at a line whose CR LF is
// missing.
template <class V, uint32_t kFixedWidth>
VELK_ALWAYS_INLINE bool DecodeLines(uint32_t width, const uint8_t *&p, const uint8_t *end,
                                    const uint8_t *charsEnd, uint8_t *&out, uint8_t *outEnd) {
  typedef typename V::Half H;
  constexpr uint32_t kWidth = V::kWidth;
  constexpr uint32_t kOut = kWidth / 4 * 3;
  if (kFixedWidth != 0)
    width = kFixedWidth;
  const uint32_t lineOut = width / 4 * 3;
  while (charsEnd - p >= width && end - p >= width + 2 && outEnd - out >= lineOut + kWidth) {
    if (p[width] != '\r' || p[width + 1] != '\n')
      return false;
    uint32_t j = 0;
    uint8_t *o = out;
    for (; width - j >= kWidth; j += kWidth, o += kOut)
      DecodeTrusted<V>(p + j, o);
    if (j != width) {
      // The rest of the line: one vector ending at the line's end, the
      // smaller one when it is enough; it decodes some characters again.
      if (width - j > H::kWidth)
        DecodeTrusted<V>(p + width - kWidth, out + (width - kWidth) / 4 * 3);
      else
        DecodeTrusted<H>(p + width - H::kWidth, out + (width - H::kWidth) / 4 * 3);
    }
    p += width + 2;
    out += lineOut;
  }
  return true;
}

// The decoder's write pass on the encoder's own layout: whole lines (or
// pairs of vectors without line breaks) decoded without classifying a byte,
// each line's CR LF checked before its line is decoded. Advances p and out to
// where the checked steps end, at a quad's start. False when a line break is
// not where the layout has it; the pass must then start again from the
// beginning by the general steps, since the layout argument no longer holds.
template <class V>
bool DecodeLayout(const EncoderLayout &layout, const uint8_t *in, const uint8_t *&p,
                  const uint8_t *end, uint8_t *&out, uint8_t *outEnd) {
  constexpr uint32_t kWidth = V::kWidth;
  constexpr uint32_t kOut = kWidth / 4 * 3;
  const uint8_t *const charsEnd = in + LayoutOffset(layout, layout.count);
  if (layout.width == 0) {
    while (charsEnd - p >= 4 * kWidth && outEnd - out >= 4 * kOut + kWidth) {
      DecodeTrusted<V>(p, out);
      DecodeTrusted<V>(p + kWidth, out + kOut);
      DecodeTrusted<V>(p + 2 * kWidth, out + 2 * kOut);
      DecodeTrusted<V>(p + 3 * kWidth, out + 3 * kOut);
      p += 4 * kWidth;
      out += 4 * kOut;
    }
    return true;
  }
  const uint32_t width = layout.width;
  const bool lines76 = width == 76; // the default width, with its steps fixed
  if (!(lines76 ? DecodeLines<V, 76>(width, p, end, charsEnd, out, outEnd)
                : DecodeLines<V, 0>(width, p, end, charsEnd, out, outEnd)))
    return false;
  // The breaks that the general steps will pass are checked as well: the
  // argument for the lines decoded above needs every one of them.
  return LayoutBreaksFrom(layout, in, p);
}

// The decoder's write pass. On the encoder's own layout, lines in vectors
// without classification; then windows of two vectors, then single vectors,
// while the result has that much room, and the rest by the plain pass.
// Every step consumes whole quads, so the plain pass takes over at a quad's
// start with the remaining size, exactly as if it had run from the start.
template <class V>
uint8_t *DecodeWrite(const uint8_t *in, uint32_t n, uint8_t *out, uint32_t size) {
  constexpr uint32_t kWidth = V::kWidth;
  const uint8_t *p = in;
  const uint8_t *const end = in + n;
  uint8_t *const start = out;
  uint8_t *const outEnd = out + size;
  EncoderLayout layout;
  if (MatchEncoderLayout(in, n, size, 2 * kWidth, &layout) &&
      !DecodeLayout<V>(layout, in, p, end, out, outEnd)) {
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
  return Base64DecodeWrite(p, static_cast<uint32_t>(end - p), 0, out,
                           static_cast<uint32_t>(outEnd - out));
}

} // namespace
} // namespace codecs

#endif
