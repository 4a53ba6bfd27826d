// quoted_printable_avx512.h: the quoted-printable kernels of the AVX-512
// implementation, over 64-byte vectors and 64-bit masks (Avx512, with VBMI2's byte
// compression).
//
// The encoder is the AVX2 implementation's (codecs/simd/isa/avx2.h). An
// AVX-512 one ran the same column steps over 32-byte blocks, only writing a
// block by byte compression instead of table lookups: 3% faster built by
// GCC, 5 to 15% slower built by clang, whose build of the column steps for
// AVX-512 moves their masks through mask registers.
//
// Decoding takes 64-byte blocks by the rules of quoted_printable.h's
// decoder: a block whose "=" stand at least three bytes apart and that has
// no SP or TAB before a SP, TAB, CR or LF is one step without a table: its
// escapes turned into their bytes (EscapeValues), and the block compressed
// to the bytes that its commands do not drop; any other block goes a byte
// at a time up to its first stop, which takes one step of the plain rules.
// The blocks run up to the last bytes that the input's end decides
// (DecidedBytes), which the plain pass takes; loads and stores are whole
// while the block's loads (two bytes past it) and 64 bytes of room fit, and
// masked at the end, so no block goes to the stack.
#ifndef VELK_CODECS_SIMD_KERNELS_QUOTED_PRINTABLE_AVX512_H
#define VELK_CODECS_SIMD_KERNELS_QUOTED_PRINTABLE_AVX512_H

#include <stdint.h>

#include "codecs/byte_rules.h"
#include "codecs/quoted_printable.h"
#include "codecs/simd/kernels/escapes_avx512.h"
#include "codecs/simd/kernels/quoted_printable.h"
#include "codecs/simd/kernels/short_block.h"
#include "codecs/simd/kernels/url_component_avx512.h"

namespace codecs::simd {
namespace {
namespace quoted_printable {
namespace avx512 {

typedef Avx512::Bytes Bytes;
using url_component::avx512::LoadFirst;
using url_component::avx512::StoreFirst;

// The decoder's blocks over the first `end` bytes of the n at in (end from
// DecidedBytes): returns where they stopped, at end or, after an escape
// whose digits it has taken, past it.
template <bool kWrite>
inline uint32_t DecodeBlocks(const uint8_t *in, uint32_t end, uint32_t n, Sink<kWrite> &sink,
                             const uint8_t *outEnd) {
  uint64_t carry = 0; // bytes of this block that the block before consumed
  uint32_t i = 0;
  while (i < end) {
    const uint32_t left = end - i;
    const uint8_t *p = in + i;
    // The block, and the block one and two bytes on: whole loads while they
    // fit, masked ones at the end.
    Bytes v, next, second;
    if (left >= 64 + 2) {
      v = Avx512::Load(p);
      next = Avx512::Load(p + 1);
      second = Avx512::Load(p + 2);
    } else {
      // 0 behind the bytes: no command, no space; no "=" stands in the last
      // two bytes, nor a SP or TAB in the last one.
      v = LoadFirst(p, left);
      next = LoadFirst(p + 1, left - 1);
      second = LoadFirst(p + 2, left > 2 ? left - 2 : 0);
    }
    const uint32_t blockBytes = left < 64 ? left : 64;
    // Every mask settled, so that no compare waits for the carry.
    const uint64_t nextCR = Avx512::Settled(Avx512::Equal(next, kQPCR));
    const uint64_t nextLF = Avx512::Settled(Avx512::Equal(next, kQPLF));
    const uint64_t secondLF = Avx512::Settled(Avx512::Equal(second, kQPLF));
    const uint64_t spaces = Avx512::Equal(v, kQPSpace) | Avx512::Equal(v, kQPTab);
    const uint64_t nextSpaces =
        Avx512::Equal(next, kQPSpace) | Avx512::Equal(next, kQPTab) | nextCR | nextLF;
    const uint64_t equals = Avx512::Settled(Avx512::Equal(v, kQPEquals)) & ~carry;
    const uint64_t stops = Avx512::Settled(spaces & nextSpaces) & ~carry;
    if (NeedsSteps(equals, stops)) {
      // Spaces that may be dropped, or "=" close together: step to the first stop.
      i += CarriedBytes(carry);
      carry = 0;
      while (i < end && in[i] != kQPEquals && in[i] != kQPSpace && in[i] != kQPTab) {
        sink.Put(in[i]);
        ++i;
      }
      if (i < end)
        DecodeStop<kWrite>(in, n, i, sink);
      continue;
    }
    // Every "=" is a command: each escape turned into its byte, and the
    // bytes that the commands keep compressed to the front.
    const uint64_t keep =
        ~DroppedBytes(equals, nextCR, nextLF, secondLF, carry) & LowBits(blockBytes);
    const uint32_t length = Avx512::PopCount(keep);
    if (kWrite) {
      const Bytes kept = Avx512::Compress(EscapeValues(v, next, second, equals), keep);
      if (outEnd - sink.out >= 64)
        StoreFirst<true>(sink.out, kept, length);
      else
        StoreFirst<false>(sink.out, kept, length);
    }
    sink.Advance(length);
    i += blockBytes;
  }
  return i + CarriedBytes(carry);
}

// The decoder's size pass: the blocks, then the plain pass.
inline int64_t DecodedSize(const uint8_t *in, uint32_t n, int32_t) {
  Sink<false> sink{nullptr, 0};
  const uint32_t i = DecodeBlocks<false>(in, DecidedBytes(in, n), n, sink, nullptr);
  return sink.count + codecs::quoted_printable::DecodedSize(in + i, n - i, 0);
}

// The decoder's write pass: the blocks, then the plain pass.
inline uint8_t *DecodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out, uint32_t size) {
  uint8_t *const outEnd = out + size;
  Sink<true> sink{out, 0};
  const uint32_t i = DecodeBlocks<true>(in, DecidedBytes(in, n), n, sink, outEnd);
  return codecs::quoted_printable::DecodeWrite(in + i, n - i, 0, sink.out,
                                               static_cast<uint32_t>(outEnd - sink.out));
}

} // namespace avx512
} // namespace quoted_printable
} // namespace
} // namespace codecs::simd

#endif
