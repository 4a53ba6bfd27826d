// url_component_avx512.h: the URL component kernels over 64-byte vectors and
// 64-bit masks (Avx512, with VBMI2's byte compression); each is a pass of
// codec.h's signature.
//
// A byte is classified by one permute of a 128-byte table and its own top
// bit. The encoder's size pass counts the escaped bytes of each block by
// one population count; its write pass copies a block of literals whole and
// writes any other as four groups of 16 bytes, each spread to three places
// a byte and compressed to the places that it keeps (escapes_avx512.h). The
// decoder's size pass counts escapes as the vector kernels of
// url_component.h do; its write pass turns every escape of a block into its
// byte (the digits' values looked up one and two bytes on) and compresses
// the block to the bytes that are no escape's digits.
//
// Loads and stores stay within the input and the result: whole vectors
// while the block's loads (the decoder's digits read two bytes past it) and
// stores (the encoder's last group writes 64 bytes from at most 144 on) fit,
// and masked ones, which touch only the bytes that they name, for the rest;
// so the last bytes take the same steps and no block goes to the stack.
#ifndef VELK_CODECS_SIMD_KERNELS_URL_COMPONENT_AVX512_H
#define VELK_CODECS_SIMD_KERNELS_URL_COMPONENT_AVX512_H

#include <stdint.h>

#include "codecs/byte_rules.h"
#include "codecs/simd/kernels/escapes_avx512.h"
#include "codecs/simd/kernels/short_block.h"
#include "codecs/simd/kernels/tables.h"
#include "codecs/simd/kernels/url_component.h"

namespace codecs::simd {
namespace {
namespace url_component {
namespace avx512 {

typedef Avx512::Bytes Bytes;

// The bits of the bytes of v that the encoder escapes.
VELK_ALWAYS_INLINE uint64_t Escaped(Bytes v) {
  const Bytes flags = Avx512::Permute128(Avx512::Table(kURLEscapedAll.value),
                                         Avx512::Table(kURLEscapedAll.value + 64), v);
  return Avx512::Bits(Avx512::Or(flags, v));
}

// The first k bytes at p (k from 1 to 64), 0 in the others, which are not read.
VELK_ALWAYS_INLINE Bytes LoadFirst(const uint8_t *p, uint32_t k) {
  return k >= 64 ? Avx512::Load(p) : Avx512::LoadMasked(p, Avx512::FirstBytes(k));
}

// Stores the first k bytes of v at p: the whole vector when kWhole (the
// caller has 64 bytes of room), else only those k.
template <bool kWhole> VELK_ALWAYS_INLINE void StoreFirst(uint8_t *p, Bytes v, uint32_t k) {
  if (kWhole)
    Avx512::Store(p, v);
  else
    Avx512::StoreMasked(p, v, Avx512::FirstBytes(k));
}

// The encoder's size pass: n plus 2 for every escaped byte.
inline int64_t EncodedSize(const uint8_t *in, uint32_t n, int32_t) {
  uint64_t escaped = 0;
  uint32_t i = 0;
  for (; n - i >= 64; i += 64)
    escaped += Avx512::PopCount(Escaped(Avx512::Load(in + i)));
  if (i != n)
    escaped += Avx512::PopCount(Escaped(LoadFirst(in + i, n - i)) & Avx512::FirstBytes(n - i));
  return int64_t{n} + 2 * static_cast<int64_t>(escaped);
}

// The encoded form of the left bytes at in (64 at most) at out; returns its
// end. kWhole: 64 bytes are read and each group stores 64 bytes (208 bytes
// of room); else only the bytes of the input and of the result are touched.
template <bool kWhole>
VELK_ALWAYS_INLINE uint8_t *EncodeBlock(const uint8_t *in, uint32_t left, uint8_t *out) {
  const uint64_t valid = kWhole ? ~uint64_t{0} : Avx512::FirstBytes(left);
  const Bytes v = kWhole ? Avx512::Load(in) : LoadFirst(in, left);
  const uint64_t escaped = Escaped(v) & valid;
  if (escaped == 0) {
    StoreFirst<kWhole>(out, v, kWhole ? 64 : left);
    return out + (kWhole ? 64 : left);
  }
  const EscapedForm form = EscapedFormOf(v, escaped, kURLEscape);
  uint32_t length[4];
  const Bytes group0 = EncodeGroup<0>(form, escaped, valid, length[0]);
  const Bytes group1 = EncodeGroup<1>(form, escaped, valid, length[1]);
  const Bytes group2 = EncodeGroup<2>(form, escaped, valid, length[2]);
  const Bytes group3 = EncodeGroup<3>(form, escaped, valid, length[3]);
  StoreFirst<kWhole>(out, group0, length[0]);
  out += length[0];
  StoreFirst<kWhole>(out, group1, length[1]);
  out += length[1];
  StoreFirst<kWhole>(out, group2, length[2]);
  out += length[2];
  StoreFirst<kWhole>(out, group3, length[3]);
  return out + length[3];
}

// The room that a whole block's stores need: its last group starts at most
// 3 * 48 bytes on and stores 64.
constexpr int64_t kEncodeRoom = 3 * 48 + 64;

// The encoder's write pass: whole blocks while a block of input and
// kEncodeRoom of room are left, then blocks with exact loads and stores.
inline uint8_t *EncodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t size) {
  uint8_t *const outEnd = out + size;
  uint32_t i = 0;
  for (; n - i >= 64 && outEnd - out >= kEncodeRoom; i += 64)
    out = EncodeBlock<true>(in + i, 64, out);
  while (i < n) {
    const uint32_t left = n - i < 64 ? n - i : 64;
    out = EncodeBlock<false>(in + i, left, out);
    i += left;
  }
  return out;
}

// The decoder's size pass: n less 2 for every escape, 64 bytes a block; the
// last bytes by a masked load, those whose "%" has fewer than two bytes
// after it being no escape.
inline int64_t DecodedSize(const uint8_t *in, uint32_t n, int32_t) {
  uint64_t escapes = 0;
  uint64_t carry = 0;
  uint32_t i = 0;
  for (; n - i >= 64 + 2; i += 64)
    escapes += CountEscapes<Avx512>(
        Avx512::Settled(Avx512::Equal(Avx512::Load(in + i), kURLEscape)), carry);
  // The digits of an escape at the last block's end belong to it.
  i += CarriedBytes(carry);
  if (i < n) {
    // 65 bytes at most: the last is no escape.
    const uint32_t left = n - i;
    uint64_t none = 0;
    escapes += CountEscapes<Avx512>(Avx512::Equal(LoadFirst(in + i, left), kURLEscape) &
                                        LowBits(left > 2 ? left - 2 : 0),
                                    none);
  }
  return int64_t{n} - 2 * static_cast<int64_t>(escapes);
}

// The decoder's write pass: a block without "%" is copied whole; in any
// other, each escape becomes its byte (EscapeValues) and the block is
// compressed to the bytes that are no escape's digits. Whole loads while a
// block and two bytes of input are left, whole stores while 64 bytes of
// room are; masked ones at the end.
inline uint8_t *DecodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t size) {
  uint8_t *const outEnd = out + size;
  uint64_t carry = 0;
  uint32_t i = 0;
  while (i < n) {
    const uint32_t left = n - i;
    const uint8_t *p = in + i;
    Bytes v, next, second;
    uint64_t percents = 0;
    if (left >= 64 + 2) {
      v = Avx512::Load(p);
      next = Avx512::Load(p + 1);
      second = Avx512::Load(p + 2);
      percents = Avx512::Settled(Avx512::Equal(v, kURLEscape));
    } else {
      // A "%" with fewer than two bytes after it is no escape.
      v = LoadFirst(p, left);
      next = LoadFirst(p + 1, left - 1);
      second = LoadFirst(p + 2, left > 2 ? left - 2 : 0);
      percents = Avx512::Settled(Avx512::Equal(v, kURLEscape)) & LowBits(left > 2 ? left - 2 : 0);
    }
    const uint32_t blockBytes = left < 64 ? left : 64;
    i += blockBytes;
    const bool whole = outEnd - out >= 64;
    if (percents == 0 && carry == 0) {
      if (whole)
        StoreFirst<true>(out, v, blockBytes);
      else
        StoreFirst<false>(out, v, blockBytes);
      out += blockBytes;
      continue;
    }
    const uint64_t keep = ~EscapeDigits(percents, carry) & LowBits(blockBytes);
    const Bytes kept = Avx512::Compress(EscapeValues(v, next, second, percents & keep), keep);
    const uint32_t length = Avx512::PopCount(keep);
    if (whole)
      StoreFirst<true>(out, kept, length);
    else
      StoreFirst<false>(out, kept, length);
    out += length;
  }
  return out;
}

} // namespace avx512
} // namespace url_component
} // namespace
} // namespace codecs::simd

#endif
