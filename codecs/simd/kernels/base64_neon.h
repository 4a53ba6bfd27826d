// base64_neon.h: the Base64 kernels for AArch64, on NEON's structured loads
// and stores. Include after neon.h.
//
// vld3q and vld4q deinterleave the groups and quads as they load, and vst4q
// and vst3q interleave the result as they store, so no shuffle is needed;
// the loads and stores are exactly as long as the blocks, so nothing outside
// the input or the result is touched, and the bytes left at the end go to
// the plain pass. Lines are written whole, the last block of a line ending
// where the line ends and writing some characters again.
//
// On the encoder's own layout (MatchEncoderLayout, base64.h) a line of 76
// characters is one block in the vector units and three quads in the
// integer units, which the vector work leaves idle. On other text a block
// with a byte outside the alphabet goes one quad a character at a time, or
// has its leading run of such bytes stepped over. The size pass takes lines
// of 76 with their CR LF whole and counts other steps in byte lanes.
#ifndef VELK_CODECS_SIMD_KERNELS_BASE64_NEON_H
#define VELK_CODECS_SIMD_KERNELS_BASE64_NEON_H

#include <arm_neon.h>
#include <stdint.h>

#include "codecs/base64.h"
#include "codecs/byte_rules.h"
#include "codecs/simd/kernels/base64.h"
#include "codecs/simd/kernels/tables.h"
#include "codecs/simd/vocabulary/neon.h"
#include "codecs/simd/vocabulary/words.h"

namespace codecs::simd {
namespace {
namespace base64 {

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

// Encodes groups whole groups of three bytes at in, four characters each.
VELK_ALWAYS_INLINE void EncodeGroupsByBytes(const uint8_t *in, uint32_t groups, uint8_t *out) {
  const uint8_t *alphabet = reinterpret_cast<const uint8_t *>(kBase64Alphabet);
  for (uint32_t g = 0; g < groups; ++g, in += 3, out += 4) {
    const uint32_t bits = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    *reinterpret_cast<U32Loose *>(out) =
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

// Decodes 64 characters at in into 48 bytes at out when all are alphabet
// characters; false, with nothing written, otherwise.
VELK_ALWAYS_INLINE bool DecodeChecked(const uint8_t *in, uint8_t *out) {
  uint8x16x4_t v = vld4q_u8(in);
  const uint8x16_t inside =
      vminq_u8(vminq_u8(AlphabetClass<Neon>(v.val[0]), AlphabetClass<Neon>(v.val[1])),
               vminq_u8(AlphabetClass<Neon>(v.val[2]), AlphabetClass<Neon>(v.val[3])));
  if (vminvq_u8(inside) == 0)
    return false;
  v.val[0] = Values(v.val[0]);
  v.val[1] = Values(v.val[1]);
  v.val[2] = Values(v.val[2]);
  v.val[3] = Values(v.val[3]);
  PackQuads(v, out);
  return true;
}

constexpr uint32_t kBlockChars = 64;
constexpr uint32_t kBlockOut = 48;

// The layout decoder's blocks (DecodeLayout, base64.h): 64 characters into
// 48 bytes, within lines and for text without line breaks, and the three
// quads below for a line's end; the stores are exactly as long as the
// output.
struct TrustedBlock {
  static constexpr uint32_t kChars = kBlockChars;
  static constexpr uint32_t kSpare = 0;
  static VELK_ALWAYS_INLINE void Decode(const uint8_t *p, uint8_t *out) { DecodeTrusted(p, out); }
};

// A line's last 12 characters, three quads decoded in the integer units by
// the decode table while the vector units decode the line's block of 64 (a
// vector half block would cost the vector units as much as the block). The
// characters come in two loads and are taken apart by shifts; the 9 bytes go
// out as one word and one byte.
struct TrustedQuads {
  static constexpr uint32_t kChars = 12;
  static constexpr uint32_t kSpare = 0;
  // The value of the character in byte k of word, the k-th in memory (the
  // AArch64 targets are little-endian).
  static VELK_ALWAYS_INLINE uint64_t Value(uint64_t word, uint32_t k) {
    return kBase64Decode.value[word >> (8 * k) & 0xFF];
  }
  // The 24 bits of the quad in bytes k to k + 3 of word.
  static VELK_ALWAYS_INLINE uint64_t Quad(uint64_t word, uint32_t k) {
    return Value(word, k) << 18 | Value(word, k + 1) << 12 | Value(word, k + 2) << 6 |
           Value(word, k + 3);
  }
  static VELK_ALWAYS_INLINE void Decode(const uint8_t *p, uint8_t *out) {
    const uint64_t first = *reinterpret_cast<const U64Loose *>(p);
    const uint64_t last = *reinterpret_cast<const U32Loose *>(p + 8);
    const uint64_t third = Quad(last, 0);
    // The first 8 bytes, the first of them in the top byte.
    *reinterpret_cast<U64Loose *>(out) =
        __builtin_bswap64(Quad(first, 0) << 40 | Quad(first, 4) << 16 | third >> 8);
    out[8] = static_cast<uint8_t>(third);
  }
};

// The size pass on the encoder's default layout: lines of 76 alphabet
// characters, each followed by CR LF. A line is tested whole, its CR LF by
// two compares and its characters by the minimum of their class bits in five
// vectors (the last one overlapping the fourth), and its 76 characters are
// counted at once; nothing in it can be an "=". Advances i past the lines
// that pass, to the first one that does not.
uint64_t CountLines76(const uint8_t *in, uint32_t n, uint32_t &i) {
  constexpr uint32_t kWidth = 76;
  uint64_t count = 0;
  for (; n - i >= kWidth + 2; i += kWidth + 2, count += kWidth) {
    const uint8_t *p = in + i;
    if (p[kWidth] != '\r' || p[kWidth + 1] != '\n')
      break;
    const uint8x16_t all = vminq_u8(
        vminq_u8(
            vminq_u8(AlphabetClass<Neon>(vld1q_u8(p)), AlphabetClass<Neon>(vld1q_u8(p + 16))),
            vminq_u8(AlphabetClass<Neon>(vld1q_u8(p + 32)), AlphabetClass<Neon>(vld1q_u8(p + 48)))),
        AlphabetClass<Neon>(vld1q_u8(p + kWidth - 16)));
    if (vminvq_u8(all) == 0)
      break;
  }
  return count;
}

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
  const uint8x16_t equals = vdupq_n_u8(kBase64Pad);
  for (;;) {
    uint32_t steps = (n - i) / kStep;
    if (steps == 0)
      return count;
    if (steps > kStepsPerSum)
      steps = kStepsPerSum;
    uint32_t s = 0;
    for (; s < steps; ++s, i += kStep) {
      const uint8x16_t all = vminq_u8(vminq_u8(AlphabetClass<Neon>(vld1q_u8(in + i)),
                                               AlphabetClass<Neon>(vld1q_u8(in + i + 16))),
                                      vminq_u8(AlphabetClass<Neon>(vld1q_u8(in + i + 32)),
                                               AlphabetClass<Neon>(vld1q_u8(in + i + 48))));
      if (vminvq_u8(all) == 0)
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
      // Each 0xFF added takes 1 from its lane, which counts down from 0.
      inside = vaddq_u8(vaddq_u8(inside, InAlphabetBytes(a)), InAlphabetBytes(b));
      inside = vaddq_u8(vaddq_u8(inside, InAlphabetBytes(c)), InAlphabetBytes(d));
    }
    count += vaddlvq_u8(vsubq_u8(vdupq_n_u8(0), inside));
    if (s < steps)
      return count;
  }
}

// Whole lines, or blocks, in vectors; the rest by the plain pass.
uint8_t *EncodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out, uint32_t size) {
  uint8_t *const start = out;
  const int32_t width = codecs::LineWidth(lineWrap);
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
  uint64_t count = CountLines76(in, n, i);
  count += CountWithoutEquals(in, n, i);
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
  for (; i < n && in[i] != kBase64Pad; ++i)
    count += InAlphabet(in[i]) ? 1 : 0;
  return static_cast<int64_t>(3 * count / 4);
}

// Full lines of 76 characters of the encoder's own layout (its default
// width), each followed by CR LF, which is checked first: the first 64
// characters by one block in the vector units, the last 12 in the integer
// units (TrustedQuads). The lines are counted before the loop (those wholly
// before charsEnd, within the input and the room left), so that the loop
// tests nothing else. False at a line whose CR LF is missing.
bool DecodeLines76(const uint8_t *charsEnd, const uint8_t *end, const uint8_t *&p, uint8_t *&out,
                   uint8_t *outEnd) {
  constexpr uint32_t kWidth = 76;
  constexpr uint32_t kLine = kWidth + 2;
  constexpr uint32_t kLineOut = kWidth / 4 * 3;
  static_assert(kWidth - kBlockChars == TrustedQuads::kChars, "a block and the quads fill a line");
  uint64_t lines = static_cast<uint64_t>(end - p) / kLine;
  const uint64_t before = static_cast<uint64_t>(charsEnd - p + 2) / kLine;
  const uint64_t room = static_cast<uint64_t>(outEnd - out) / kLineOut;
  lines = before < lines ? before : lines;
  lines = room < lines ? room : lines;
  for (; lines != 0; --lines, p += kLine, out += kLineOut) {
    if (p[kWidth] != '\r' || p[kWidth + 1] != '\n')
      return false;
    TrustedBlock::Decode(p, out);
    TrustedQuads::Decode(p + kBlockChars, out + kBlockOut);
  }
  return true;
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
      !((layout.width != 76 ||
         DecodeLines76(in + LayoutOffset(layout, layout.count), end, p, out, outEnd)) &&
        DecodeLayout<TrustedBlock, TrustedBlock, TrustedQuads, TrustedBlock>(layout, in, p, end,
                                                                             out, outEnd))) {
    p = in;
    out = start;
  }
  // With k bytes of room left, at least k more alphabet characters are still
  // to be decoded, all before the first "=" (see base64_x86.h).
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

} // namespace base64
} // namespace
} // namespace codecs::simd

#endif
