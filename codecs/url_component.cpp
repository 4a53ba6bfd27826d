// url_component.cpp: the size and write passes of EncodeURLComponent and
// DecodeURLComponent.
//
// Output grammar of the encoder: one unit per input byte, in order; a literal
// byte is written as itself (1 byte), every other byte b as "%", the digit of
// b / 16 and the digit of b % 16 from "0123456789ABCDEF" (3 bytes). Both
// passes classify each byte by IsURLLiteral alone, so they cannot disagree.
//
// The decoder reads the input as steps: an escape ("%" at a position with at
// least two bytes after it) is a step of three bytes, every other byte a step
// of one, and each step yields one byte. Both passes are instances of one
// walker, DecodeSteps, so they take the same steps; the counting instance
// never looks at the digits.
//
// These are the reference passes: plain, one byte or one step at a time,
// reading only in[0 .. n-1]. The vector kernels (simd/kernels/url_component.h) must
// agree with them on every input; they take their last bytes themselves, in
// blocks on the stack.
#include "codecs/url_component.h"

#include "codecs/byte_rules.h"

namespace codecs {

namespace {

// Walks the decoder's steps over in[0 .. n-1] and returns how many bytes they
// yield; with kWrite, also stores each yielded byte at out. A "%" is an escape
// only when n - i > 2, i.e. both of its digits lie inside the input; a short
// escape is thus an ordinary one-byte step, copied like any other byte.
template <bool kWrite> uint32_t DecodeSteps(const uint8_t *in, uint32_t n, uint8_t *out) {
  uint32_t count = 0; // never above i, so it cannot overflow
  uint32_t i = 0;
  while (i < n) {
    uint8_t b = in[i];
    uint32_t step = 1;
    if (b == kURLEscape && n - i > 2) {
      if constexpr (kWrite)
        b = EscapeValue(kURLEscape, in + i + 1);
      step = 3;
    }
    if constexpr (kWrite)
      out[count] = b;
    ++count;
    i += step;
  }
  return count;
}

} // namespace

// One byte per literal byte, three per other byte; counted wide, so an input
// beyond the frame's range gives a count the frame refuses instead of a wrap.
int64_t url_component::EncodedSize(const uint8_t *in, uint32_t n, int32_t) {
  uint32_t escaped = 0; // at most n
  for (uint32_t i = 0; i < n; ++i)
    escaped += IsURLLiteral(in[i]) ? 0 : 1;
  return int64_t{n} + 2 * int64_t{escaped};
}

// Writes each byte as itself or as "%XX", reading exactly n bytes; size is the
// count of url_component::EncodedSize and is not needed to find the end.
uint8_t *url_component::EncodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out,
                                    uint32_t) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    if (IsURLLiteral(b)) {
      out[0] = b;
      out += 1;
    } else {
      out[0] = kURLEscape;
      out[1] = static_cast<uint8_t>(kHexDigits[b >> 4]);
      out[2] = static_cast<uint8_t>(kHexDigits[b & 15]);
      out += 3;
    }
  }
  return out;
}

// n less 2 for each escape: one byte per step of the walker.
int64_t url_component::DecodedSize(const uint8_t *in, uint32_t n, int32_t) {
  return DecodeSteps<false>(in, n, nullptr);
}

// Writes one byte per step of the walker, as many as the size pass counted.
uint8_t *url_component::DecodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out,
                                    uint32_t) {
  return out + DecodeSteps<true>(in, n, out);
}

} // namespace codecs
