// base64_neon.cpp: the Base64 fast paths in NEON, for every AArch64 build.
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
// of 16 quads, classified by their two nibbles (byte_classes.h) and turned
// into values by one offset per high nibble; shifts and inserts pack each
// quad into three bytes, and vst3q stores 48 bytes. On the encoder's own
// layout (base64_layout.h) whole lines are decoded without classifying; on
// any other text a block that holds a byte outside the alphabet is left to
// one quad taken a character at a time, or its leading run of such bytes
// is stepped over. The size pass counts alphabet characters in byte lanes,
// 64 bytes a step, and looks for "=" once a step.
//
// The file is empty on processors other than AArch64.
#include "codecs/base64.h"
#include "codecs/base64_layout.h"
#include "codecs/byte_classes.h"
#include "codecs/fast_paths.h"

#if VELK_NEON

#include <arm_neon.h>

namespace codecs {

namespace {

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

// 0xFF in each byte of chars that is an alphabet character, 0 elsewhere.
VELK_ALWAYS_INLINE uint8x16_t InAlphabetBytes(uint8x16_t chars) {
  const uint8x16_t high = vqtbl1q_u8(vld1q_u8(kBase64AlphabetClass.high), vshrq_n_u8(chars, 4));
  const uint8x16_t low =
      vqtbl1q_u8(vld1q_u8(kBase64AlphabetClass.low), vandq_u8(chars, vdupq_n_u8(0x0F)));
  return vtstq_u8(high, low);
}

// Values 0..63 of alphabet characters: one offset per high nibble, "/" one
// index lower (see DecodeShiftTable in base64_x86.h for the same table).
struct DecodeShifts {
  uint8_t shift[16];
};

// The offsets of kDecodeShifts, from the decode table.
constexpr DecodeShifts MakeDecodeShifts() {
  DecodeShifts t{};
  for (int c = 0; c < 256; ++c)
    if (kBase64Decode.value[c] != kBase64Invalid)
      t.shift[(c >> 4) - (c == '/' ? 1 : 0)] = static_cast<uint8_t>(kBase64Decode.value[c] - c);
  return t;
}
inline constexpr DecodeShifts kDecodeShifts = MakeDecodeShifts();

// Whether every alphabet character gets its value through kDecodeShifts.
constexpr bool DecodeShiftsMatchTable() {
  for (int c = 0; c < 256; ++c) {
    if (kBase64Decode.value[c] == kBase64Invalid)
      continue;
    const uint8_t shift = kDecodeShifts.shift[(c >> 4) - (c == '/' ? 1 : 0)];
    if (static_cast<uint8_t>(c + shift) != kBase64Decode.value[c])
      return false;
  }
  return true;
}
static_assert(DecodeShiftsMatchTable(), "one offset per lookup index");

// The values of 16 alphabet characters.
VELK_ALWAYS_INLINE uint8x16_t Values(uint8x16_t chars) {
  const uint8x16_t index =
      vaddq_u8(vshrq_n_u8(chars, 4), vceqq_u8(chars, vdupq_n_u8('/'))); // 0xFF is -1
  return vaddq_u8(chars, vqtbl1q_u8(vld1q_u8(kDecodeShifts.shift), index));
}

// The values of 8 alphabet characters.
VELK_ALWAYS_INLINE uint8x8_t Values(uint8x8_t chars) {
  const uint8x8_t index = vadd_u8(vshr_n_u8(chars, 4), vceq_u8(chars, vdup_n_u8('/')));
  return vadd_u8(chars, vqtbl1_u8(vld1q_u8(kDecodeShifts.shift), index));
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

// Full lines of the encoder's layout, width characters each (kFixedWidth
// when it is not 0), each line's CR LF checked first; false at a line whose
// CR LF is missing.
template <uint32_t kFixedWidth>
VELK_ALWAYS_INLINE bool DecodeLines(uint32_t width, const uint8_t *&p, const uint8_t *end,
                                    const uint8_t *charsEnd, uint8_t *&out, uint8_t *outEnd) {
  if (kFixedWidth != 0)
    width = kFixedWidth;
  const uint32_t lineOut = width / 4 * 3;
  while (charsEnd - p >= width && end - p >= width + 2 && outEnd - out >= lineOut) {
    if (p[width] != '\r' || p[width + 1] != '\n')
      return false;
    uint32_t j = 0;
    for (; width - j >= kBlockChars; j += kBlockChars)
      DecodeTrusted(p + j, out + j / 4 * 3);
    if (j != width) {
      // The rest of the line: one block ending at the line's end, the half
      // block when it is enough; it decodes some characters again.
      if (width - j > kHalfChars)
        DecodeTrusted(p + width - kBlockChars, out + (width - kBlockChars) / 4 * 3);
      else
        DecodeTrustedHalf(p + width - kHalfChars, out + (width - kHalfChars) / 4 * 3);
    }
    p += width + 2;
    out += lineOut;
  }
  return true;
}

// The write pass on the encoder's own layout; false when a line break is not
// where the layout has it (see DecodeLayout in base64_x86.h).
bool DecodeLayout(const EncoderLayout &layout, const uint8_t *in, const uint8_t *&p,
                  const uint8_t *end, uint8_t *&out, uint8_t *outEnd) {
  const uint8_t *const charsEnd = in + LayoutOffset(layout, layout.count);
  if (layout.width == 0) {
    while (charsEnd - p >= kBlockChars && outEnd - out >= kBlockOut) {
      DecodeTrusted(p, out);
      p += kBlockChars;
      out += kBlockOut;
    }
    return true;
  }
  const uint32_t width = layout.width;
  if (!(width == 76 ? DecodeLines<76>(width, p, end, charsEnd, out, outEnd)
                    : DecodeLines<0>(width, p, end, charsEnd, out, outEnd)))
    return false;
  return LayoutBreaksFrom(layout, in, p);
}

// The size pass's bulk: steps of 64 bytes without "=", the bytes inside the
// alphabet counted in byte lanes (up to 4 a step; 63 steps fit in a byte);
// advances i to the first step with an "=" or to the last 63 bytes.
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
    uint8x16_t inside = vdupq_n_u8(0);
    uint32_t s = 0;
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

} // namespace

// Whole lines, or blocks, in vectors; the rest by the plain pass.
uint8_t *Base64EncodeWriteNEON(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                               uint32_t size) {
  uint8_t *const start = out;
  const int32_t width = lineWrap & ~int32_t{3};
  uint32_t i = 0;
  if (width <= 0) {
    const uint8x16x4_t table = AlphabetTable();
    for (; n - i >= kBlockIn; i += kBlockIn, out += kBlockIn / 3 * 4)
      EncodeBlock(table, in + i, out);
  } else {
    const uint32_t lineIn = static_cast<uint32_t>(width) / 4 * 3;
    if (width == 76)
      i = EncodeLines<57>(in, n, lineIn, out); // the default width, with its steps fixed
    else if (lineIn >= kHalfIn)
      i = EncodeLines<0>(in, n, lineIn, out);
  }
  const uint32_t written = static_cast<uint32_t>(out - start);
  return Base64EncodeWrite(in + i, n - i, lineWrap, out, size - written);
}

// Alphabet characters before the first "=", counted in vectors; the step
// with the "=" and the last bytes by the plain rule.
int64_t Base64DecodedSizeNEON(const uint8_t *in, uint32_t n, int32_t) {
  uint32_t i = 0;
  uint64_t count = CountWithoutEquals(in, n, i);
  for (; i < n && in[i] != '='; ++i)
    count += InAlphabet(in[i]) ? 1 : 0;
  return static_cast<int64_t>(3 * count / 4);
}

// Blocks of 64 alphabet characters in vectors (whole lines on the encoder's
// own layout), anything else a quad at a time; the rest by the plain pass.
uint8_t *Base64DecodeWriteNEON(const uint8_t *in, uint32_t n, int32_t, uint8_t *out,
                               uint32_t size) {
  const uint8_t *p = in;
  const uint8_t *const end = in + n;
  uint8_t *const start = out;
  uint8_t *const outEnd = out + size;
  EncoderLayout layout;
  if (MatchEncoderLayout(in, n, size, kBlockChars, &layout) &&
      !DecodeLayout(layout, in, p, end, out, outEnd)) {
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
  return Base64DecodeWrite(p, static_cast<uint32_t>(end - p), 0, out,
                           static_cast<uint32_t>(outEnd - out));
}

} // namespace codecs

#endif
