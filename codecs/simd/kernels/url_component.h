// url_component.h: the URL component kernels, written once over the vector
// vocabulary of x86_sse.h (Sse), x86_avx2.h (Avx2) and neon.h (Neon), which
// share their names; each is a pass of codec.h's signature.
//
// The encoder expands any vector that is not all literals 8 bytes at a time
// by one table lookup (kExpand, escapes.h), so that neither time nor
// branches depend on where the escapes fall. The decoder's size pass counts
// escapes by population count and steps through the "%" one at a time only
// where two stand within two bytes of each other, the one case a count gets
// wrong; its write pass drops the escapes' digits by table lookup (kCompact).
//
// Loads stay within the input (the decoder's digits read two bytes past a
// block) and a store is made only with its full width of room left; what a
// store writes past its part is written again by the steps that follow. The
// last bytes, and steps with too little room, take the same steps in blocks
// on the stack (short_block.h), filled behind them with literals (encoder)
// or zeros (decoder: a "%" with fewer than two input bytes after it is no
// escape, so it is copied unchanged); only the bytes that belong to the
// result are copied out.
#ifndef VELK_CODECS_SIMD_KERNELS_URL_COMPONENT_H
#define VELK_CODECS_SIMD_KERNELS_URL_COMPONENT_H

#include <stdint.h>

#include "codecs/byte_rules.h"
#include "codecs/simd/kernels/escapes.h"
#include "codecs/simd/kernels/short_block.h"
#include "codecs/simd/kernels/tables.h"

namespace codecs::simd {
namespace {
namespace url_component {

// Counts the escapes among the "%" bytes of a 64-byte block, bit i for byte
// i; an escape takes the two bytes after it, whatever they are, so a "%" in
// them is none. Every "%" of the block must have two bytes after it in the
// input. carry holds the bits of the block that an escape of the block
// before took, and gets those of the next block that an escape of this one
// takes.
template <class Isa> inline uint32_t CountEscapes(uint64_t percents, uint64_t &carry) {
  percents &= ~carry;
  // Commonly no two "%" stand within two bytes of each other: each is an escape.
  if ((percents & (percents >> 1)) == 0 && (percents & (percents >> 2)) == 0) {
    carry = (percents >> 63 != 0 ? 3 : 0) | (percents >> 62 & 1);
    return Isa::PopCount(percents);
  }
  uint32_t count = 0;
  carry = 0;
  while (percents != 0) {
    const uint32_t at = static_cast<uint32_t>(__builtin_ctzll(percents));
    ++count;
    percents &= ~(uint64_t{7} << at);
    if (at >= 62)
      carry = uint64_t{7} >> (64 - at); // the digits past the block
  }
  return count;
}

// The bits of the bytes of a 64-byte block that are an escape's digits,
// "%" at bit i for byte i, as CountEscapes resolves them; carry as there.
inline uint64_t EscapeDigits(uint64_t percents, uint64_t &carry) {
  const uint64_t taken = carry;
  percents &= ~carry;
  if ((percents & (percents >> 1)) == 0 && (percents & (percents >> 2)) == 0) {
    carry = (percents >> 63 != 0 ? 3 : 0) | (percents >> 62 & 1);
    return taken | percents << 1 | percents << 2;
  }
  uint64_t digits = taken;
  carry = 0;
  while (percents != 0) {
    const uint32_t at = static_cast<uint32_t>(__builtin_ctzll(percents));
    digits |= uint64_t{6} << at;
    percents &= ~(uint64_t{7} << at);
    if (at >= 62)
      carry = uint64_t{7} >> (64 - at);
  }
  return digits;
}

// 0xFF in each byte of v that is not written as itself, 0 in the others.
template <class Isa> VELK_ALWAYS_INLINE typename Isa::Bytes NotLiteralBytes(typename Isa::Bytes v) {
  typedef typename Isa::Bytes Bytes;
  const Bytes high = Isa::Lookup(Isa::Broadcast(kURLLiteralClass.high), Isa::HighNibbles(v));
  const Bytes low = Isa::Lookup(Isa::Broadcast(kURLLiteralClass.low), Isa::LowNibbles(v));
  return Isa::Equal(Isa::And(high, low), 0);
}

// The encoder's size pass: n plus 2 for every byte that is not literal,
// counted in byte lanes, four vectors a step and 63 steps to a sum.
template <class Isa> int64_t EncodedSize(const uint8_t *in, uint32_t n, int32_t) {
  typedef typename Isa::Bytes Bytes;
  constexpr uint32_t kStep = 4 * Isa::kWidth;
  uint64_t escaped = 0;
  uint32_t i = 0;
  while (n - i >= kStep) {
    uint32_t steps = (n - i) / kStep;
    if (steps > 63)
      steps = 63;
    // Each 0xFF subtracted adds 1 to its lane.
    Bytes count = Isa::Zero();
    for (uint32_t s = 0; s < steps; ++s, i += kStep) {
      count = Isa::Sub(Isa::Sub(count, NotLiteralBytes<Isa>(Isa::Load(in + i))),
                       NotLiteralBytes<Isa>(Isa::Load(in + i + Isa::kWidth)));
      count = Isa::Sub(Isa::Sub(count, NotLiteralBytes<Isa>(Isa::Load(in + i + 2 * Isa::kWidth))),
                       NotLiteralBytes<Isa>(Isa::Load(in + i + 3 * Isa::kWidth)));
    }
    escaped += Isa::SumBytes(count);
  }
  for (; n - i >= Isa::kWidth; i += Isa::kWidth)
    escaped += Isa::CountFlags(NotLiteralBytes<Isa>(Isa::Load(in + i)));
  if (i != n) {
    // The last bytes, from a block on the stack; what stands behind them counts for nothing.
    ShortBlock<Isa::kWidth> block;
    FillShort<Isa>(block, 0, in + i, n - i);
    escaped += Isa::CountFlags(
        Isa::And(NotLiteralBytes<Isa>(Isa::Load(block.bytes)), Isa::FirstBytes(n - i)));
  }
  return int64_t{n} + 2 * static_cast<int64_t>(escaped);
}

// The encoder's step: a vector of literals is copied whole; in any other
// vector every 8 bytes are expanded to their encoded form by one table
// lookup, so that neither the pass's time nor its branches depend on where
// the escapes fall. Stores up to 3 vectors and 16 bytes; returns the end of
// the encoding. Narrow is the 16-byte vocabulary (Wide itself, or Sse beside Avx2),
// for the 8-byte expansions.
template <class Wide, class Narrow>
VELK_ALWAYS_INLINE uint8_t *EncodeVector(const uint8_t *in, uint8_t *out) {
  typedef typename Narrow::Bytes HB;
  constexpr uint32_t kWidth = Wide::kWidth;
  const typename Wide::Bytes v = Wide::Load(in);
  const uint32_t escaped = Wide::Bits(NotLiteralBytes<Wide>(v));
  if (escaped == 0) {
    Wide::Store(out, v);
    return out + kWidth;
  }
#pragma GCC unroll 4
  for (uint32_t g = 0; g < kWidth; g += 16) {
    const HB h = Narrow::Load(in + g);
    const uint32_t bits = escaped >> g & 0xFFFF;
    const HB percent = Narrow::Select(NotLiteralBytes<Narrow>(h), Narrow::Splat(kURLEscape), h);
    const HB digitsHigh =
        Narrow::Lookup(Narrow::Broadcast(HexDigitTable()), Narrow::HighNibbles(h));
    const HB digitsLow =
        Narrow::Lookup(Narrow::Broadcast(HexDigitTable()), Narrow::And(h, Narrow::Splat(0x0F)));
    out = EncodeEight<Narrow>(Narrow::JoinLow(percent, digitsHigh), digitsLow, bits & 0xFF, out);
    out = EncodeEight<Narrow>(Narrow::JoinHigh(percent, digitsHigh),
                              Narrow::JoinHigh(digitsLow, digitsLow), bits >> 8, out);
  }
  return out;
}

// The encoder's write pass: a vector a step while a vector of input and 3
// vectors and 16 bytes of room are left.
template <class Wide, class Narrow>
uint8_t *EncodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t size) {
  constexpr uint32_t kWidth = Wide::kWidth;
  uint8_t *const outEnd = out + size;
  uint32_t i = 0;
  for (; n - i >= kWidth && outEnd - out >= 3 * kWidth + 16; i += kWidth)
    out = EncodeVector<Wide, Narrow>(in + i, out);
  // The last vectors, each into a block on the stack, from one when fewer
  // than a vector of input is left; only the bytes of the input's encoding
  // are copied out.
  for (; i < n; i = AfterBlock(i, n, kWidth)) {
    ShortBlock<kWidth> block;
    const uint8_t *from = in + i;
    if (n - i < kWidth) {
      FillShort<Wide>(block, 'a', from, n - i);
      from = block.bytes;
    }
    ShortBlock<4 * kWidth> encoded;
    const auto length =
        static_cast<uint32_t>(EncodeVector<Wide, Narrow>(from, encoded.bytes) - encoded.bytes);
    const uint32_t room = static_cast<uint32_t>(outEnd - out);
    CopyShort(out, encoded.bytes, length < room ? length : room);
    out += length < room ? length : room;
  }
  return out;
}

// One bit per "%" byte of the 64 bytes at in.
template <class Isa> VELK_ALWAYS_INLINE uint64_t PercentBits(const uint8_t *in) {
  uint64_t bits = 0;
#pragma GCC unroll 4
  for (uint32_t k = 0; k < 64; k += Isa::kWidth)
    bits |= uint64_t{Isa::Bits(Isa::Equal(Isa::Load(in + k), kURLEscape))} << k;
  return bits;
}

// The bytes that the decoder's last blocks copy to a block on the stack:
// the block's own and the two that its escapes may take.
constexpr uint32_t kLastBlockBytes = 64 + 2;

// One bit per "%" byte among the 64 of a block on the stack that holds the
// input's left bytes from the block's start on (zeros behind them), as the
// decoder takes them: a "%" with fewer than two input bytes after it is no
// escape.
template <class Isa, uint32_t kBytes>
VELK_ALWAYS_INLINE uint64_t LastPercentBits(ShortBlock<kBytes> &block, const uint8_t *in,
                                            uint32_t left) {
  FillShort<Isa>(block, 0, in, left < kLastBlockBytes ? left : kLastBlockBytes);
  return PercentBits<Isa>(block.bytes) & LowBits(left > 2 ? left - 2 : 0);
}

// The decoder's size pass: n less 2 for every escape, 64 bytes a block; the
// last bytes from a block on the stack.
template <class Isa> int64_t DecodedSize(const uint8_t *in, uint32_t n, int32_t) {
  uint64_t escapes = 0;
  uint64_t carry = 0;
  uint32_t i = 0;
  for (; n - i >= 64 + 2; i += 64)
    escapes += CountEscapes<Isa>(PercentBits<Isa>(in + i), carry);
  // The digits of an escape at the last block's end belong to it.
  i += CarriedBytes(carry);
  if (i < n) {
    // Fewer than 66 bytes: none is an escape's digit past the block. When
    // they are 64 or fewer and the input holds 64, the 64 bytes that end
    // the input are read where they are, and the bits of those before i
    // shifted out.
    const uint32_t left = n - i;
    uint64_t percents = 0;
    ShortBlock<128> block;
    if (n >= 64 && left <= 64)
      percents = PercentBits<Isa>(in + n - 64) >> (64 - left) & LowBits(left > 2 ? left - 2 : 0);
    else
      percents = LastPercentBits<Isa>(block, in + i, left);
    uint64_t none = 0;
    escapes += CountEscapes<Isa>(percents, none);
  }
  return int64_t{n} - 2 * static_cast<int64_t>(escapes);
}

// The decoder's write pass: a block without "%" is copied whole; in any
// other block each 16 bytes give the byte of an escape where a "%" stands
// (its value from the two bytes after it, loaded again one and two bytes
// further on) and every other byte as itself, and then the digits are
// dropped, 8 bytes at a time, by one table lookup. Runs while a block and
// two bytes of input (the digits' loads read two bytes past the block) and
// a block and 16 bytes of room are left. Narrow is the 16-byte vocabulary, for
// the 8-byte compactions.
template <class Wide, class Narrow>
uint8_t *DecodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t size) {
  constexpr uint32_t kWidth = Wide::kWidth;
  uint8_t *const outEnd = out + size;
  uint64_t carry = 0;
  uint32_t i = 0;
  while (n - i >= kLastBlockBytes && outEnd - out >= 64 + 16) {
    const uint64_t percents = PercentBits<Wide>(in + i);
    if (percents == 0 && carry == 0) {
#pragma GCC unroll 4
      for (uint32_t k = 0; k < 64; k += kWidth)
        Wide::Store(out + k, Wide::Load(in + i + k));
      i += 64;
      out += 64;
      continue;
    }
    const uint64_t keep = ~EscapeDigits(percents, carry);
    out = CompactBlock<Wide, Narrow>(in + i, kURLEscape, keep, out);
    i += 64;
  }
  // The last blocks into a block on the stack, read where they are while a
  // block and two bytes are left, else from a block on the stack; only the
  // bytes that the input yields are copied out.
  for (; i < n; i = AfterBlock(i, n, 64)) {
    ShortBlock<128> block;
    const uint8_t *from = in + i;
    uint64_t percents = 0;
    if (n - i >= kLastBlockBytes) {
      percents = PercentBits<Wide>(from);
    } else {
      percents = LastPercentBits<Wide>(block, from, n - i);
      from = block.bytes;
    }
    const uint64_t keep = ~EscapeDigits(percents, carry) & LowBits(n - i);
    ShortBlock<64 + 16> decoded;
    const auto length = static_cast<uint32_t>(
        CompactBlock<Wide, Narrow>(from, kURLEscape, keep, decoded.bytes) - decoded.bytes);
    // The input's last two bytes are no escapes: each that no escape took
    // is itself, whatever the bytes after it.
    for (uint64_t last = keep & ~LowBits(n - i > 2 ? n - i - 2 : 0); last != 0; last &= last - 1) {
      const auto at = static_cast<uint32_t>(__builtin_ctzll(last));
      decoded.bytes[length - Wide::PopCount(keep >> at)] = from[at];
    }
    CopyShort(out, decoded.bytes, length);
    out += length;
  }
  return out;
}

} // namespace url_component
} // namespace
} // namespace codecs::simd

#endif
