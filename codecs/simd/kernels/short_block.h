// short_block.h: blocks on the stack, in which the escaping kernels
// (quoted_printable.h, url_component.h) take the last bytes of an input
// that are fewer than a vector step, and write results that have too little
// room left for a step's stores.
//
// A kernel copies the last bytes into a block filled with a byte of its
// choosing, runs its vector step there, and copies out exactly the bytes of
// the result that belong to its input; so no load leaves the input and no
// store leaves the result. The copies are a few overlapping loads and
// stores of fixed width, without a loop, so the compiler can turn none into
// a call of memcpy.
//
// Include only inside a file's instruction-set region; everything here has
// internal linkage.
#ifndef VELK_CODECS_SIMD_KERNELS_SHORT_BLOCK_H
#define VELK_CODECS_SIMD_KERNELS_SHORT_BLOCK_H

#include <stdint.h>

#include "codecs/cpu.h"

namespace codecs::simd {
namespace {

// The most bytes that CopyShort copies.
constexpr uint32_t kShortCopyMax = 128;

// The index after a block of step bytes at i of an input of n bytes, i below
// n: i + step, or n when the block holds the input's last byte. Adding the
// step past n would wrap a count near 2^32.
VELK_ALWAYS_INLINE uint32_t AfterBlock(uint32_t i, uint32_t n, uint32_t step) {
  return n - i > step ? i + step : n;
}

// 16, 8 and 4 bytes at any address.
typedef uint8_t ShortBytes16 __attribute__((vector_size(16), aligned(1), may_alias));
typedef uint64_t ShortWord8 __attribute__((aligned(1), may_alias));
typedef uint32_t ShortWord4 __attribute__((aligned(1), may_alias));

// k 16-byte pieces from `from` to `to`, all loaded before any is stored.
template <int k> VELK_ALWAYS_INLINE void CopyPieces(uint8_t *to, const uint8_t *from) {
  ShortBytes16 piece[k];
  for (int j = 0; j < k; ++j)
    piece[j] = *reinterpret_cast<const ShortBytes16 *>(from + 16 * j);
  for (int j = 0; j < k; ++j)
    *reinterpret_cast<ShortBytes16 *>(to + 16 * j) = piece[j];
}

// Copies the n bytes at from to to (n at most kShortCopyMax; the two do not
// overlap): the first and the last pieces of the largest width that fits,
// overlapping in the middle.
VELK_ALWAYS_INLINE void CopyShort(uint8_t *to, const uint8_t *from, uint32_t n) {
  if (n >= 64) {
    CopyPieces<4>(to, from);
    CopyPieces<4>(to + n - 64, from + n - 64);
  } else if (n >= 32) {
    CopyPieces<2>(to, from);
    CopyPieces<2>(to + n - 32, from + n - 32);
  } else if (n >= 16) {
    CopyPieces<1>(to, from);
    CopyPieces<1>(to + n - 16, from + n - 16);
  } else if (n >= 8) {
    const uint64_t first = *reinterpret_cast<const ShortWord8 *>(from);
    const uint64_t last = *reinterpret_cast<const ShortWord8 *>(from + n - 8);
    *reinterpret_cast<ShortWord8 *>(to) = first;
    *reinterpret_cast<ShortWord8 *>(to + n - 8) = last;
  } else if (n >= 4) {
    const uint32_t first = *reinterpret_cast<const ShortWord4 *>(from);
    const uint32_t last = *reinterpret_cast<const ShortWord4 *>(from + n - 4);
    *reinterpret_cast<ShortWord4 *>(to) = first;
    *reinterpret_cast<ShortWord4 *>(to + n - 4) = last;
  } else if (n != 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// The bits of a mask below bit k: those of the first k bytes of a block.
constexpr uint64_t LowBits(uint32_t k) {
  return k >= 64 ? ~uint64_t{0} : (uint64_t{1} << k) - 1;
}

// The bytes of the next block that a decoder's carry names (the bits of
// those that an escape at the block's end consumes): its first one or two.
constexpr uint32_t CarriedBytes(uint64_t carry) {
  return carry == 0 ? 0 : (carry == 1 ? 1 : 2);
}

// A block of kBytes on the stack, aligned for any vector.
template <uint32_t kBytes> struct alignas(64) ShortBlock { uint8_t bytes[kBytes]; };

// The block filled with c by vector stores, then the n bytes at from
// copied to its start (n at most kShortCopyMax and kBytes).
template <class Isa, uint32_t kBytes>
VELK_ALWAYS_INLINE void FillShort(ShortBlock<kBytes> &block, uint8_t c, const uint8_t *from,
                                  uint32_t n) {
  static_assert(kBytes % Isa::kWidth == 0, "filled by whole vectors");
  const typename Isa::Bytes fill = Isa::Splat(c);
  for (uint32_t k = 0; k < kBytes; k += Isa::kWidth)
    Isa::Store(block.bytes + k, fill);
  CopyShort(block.bytes, from, n);
}

} // namespace
} // namespace codecs::simd

#endif
