// neon.h: the 16-byte NEON vector vocabulary of the AArch64 kernels (Neon),
// under the names of x86_sse.h, so that the kernels written once for any
// vector width (quoted_printable.h, url_component.h) serve AArch64 as well.
//
// NEON's table lookup gives 0 for every index of 16 and above, where the
// x86 one looks at the low nibble; LowNibbles masks the index here. There is
// no instruction that gathers the top bit of each byte: Bits weighs the
// bytes and adds each half across.
#ifndef VELK_CODECS_SIMD_VOCABULARY_NEON_H
#define VELK_CODECS_SIMD_VOCABULARY_NEON_H

#include <arm_neon.h>
#include <stdint.h>

#include "codecs/simd/kernels/tables.h"

namespace codecs::simd {
namespace {

struct Neon {
  typedef uint8x16_t Bytes;
  static constexpr uint32_t kWidth = 16;

  static Bytes Load(const uint8_t *p) { return vld1q_u8(p); }
  static void Store(uint8_t *p, Bytes v) { vst1q_u8(p, v); }
  static Bytes Broadcast(const uint8_t *table) { return vld1q_u8(table); }
  static Bytes Splat(uint8_t c) { return vdupq_n_u8(c); }
  // The 16-byte parts of v, from its first bytes on: v itself.
  static void Split(Bytes v, Bytes (&parts)[1]) { parts[0] = v; }
  static Bytes Zero() { return vdupq_n_u8(0); }
  static Bytes And(Bytes a, Bytes b) { return vandq_u8(a, b); }
  static Bytes Or(Bytes a, Bytes b) { return vorrq_u8(a, b); }
  // The bits of a that b does not have.
  static Bytes AndNot(Bytes a, Bytes b) { return vbicq_u8(a, b); }
  static Bytes Sub(Bytes a, Bytes b) { return vsubq_u8(a, b); }
  static Bytes Add(Bytes a, Bytes b) { return vaddq_u8(a, b); }
  // The bytes moved k places up (byte i to i + k), zero bytes coming in.
  template <int k> static Bytes ShiftUp(Bytes v) { return vextq_u8(vdupq_n_u8(0), v, 16 - k); }
  static Bytes AtLeast(Bytes a, Bytes b) { return vcgeq_u8(a, b); }
  static Bytes Equal(Bytes v, uint8_t c) { return vceqq_u8(v, vdupq_n_u8(c)); }
  static Bytes AtMost(Bytes v, uint8_t c) { return vcleq_u8(v, vdupq_n_u8(c)); }
  static Bytes JoinLow(Bytes a, Bytes b) { return vcombine_u8(vget_low_u8(a), vget_low_u8(b)); }
  static Bytes JoinHigh(Bytes a, Bytes b) { return vcombine_u8(vget_high_u8(a), vget_high_u8(b)); }
  // A lookup in a 32-byte table, first then second (vqtbl2q): the index of a
  // byte of second is 16 plus its place; 32 and above give 0.
  static constexpr uint8_t kSecondTable = 16;
  static Bytes Lookup32(Bytes first, Bytes second, Bytes index) {
    return vqtbl2q_u8(uint8x16x2_t{{first, second}}, index);
  }
  // Byte i becomes table[index[i]], or 0 when index[i] is 16 or more.
  static Bytes Lookup(Bytes table, Bytes index) { return vqtbl1q_u8(table, index); }
  static Bytes HighNibbles(Bytes v) { return vshrq_n_u8(v, 4); }
  static Bytes LowNibbles(Bytes v) { return vandq_u8(v, vdupq_n_u8(0x0F)); }
  // The top bit of each byte of a vector of 0xFF and 0 bytes, byte 0 in bit 0.
  static uint32_t Bits(Bytes flags) {
    const uint8x16_t weighed = vandq_u8(flags, vld1q_u8(kBitWeights));
    return vaddv_u8(vget_low_u8(weighed)) | uint32_t{vaddv_u8(vget_high_u8(weighed))} << 8;
  }
  static uint64_t SumBytes(Bytes v) { return vaddlvq_u8(v); }
  // The number of 0xFF bytes of a vector of 0xFF and 0 bytes, and whether
  // there is one, each by one add or maximum across.
  static uint32_t CountFlags(Bytes flags) { return vaddvq_u8(vshrq_n_u8(flags, 7)); }
  static bool AnyFlag(Bytes flags) { return vmaxvq_u8(flags) != 0; }
  static uint32_t PopCount(uint64_t x) { return vaddv_u8(vcnt_u8(vcreate_u8(x))); }
  static Bytes FirstBytes(uint32_t k) { return vld1q_u8(kLeadingOnes + 32 - k); }
  static Bytes Select(Bytes mask, Bytes a, Bytes b) { return vbslq_u8(mask, a, b); }
};

static_assert(Neon::kSecondTable == kExpandSecondTable, "kExpand names bytes as Lookup32 does");

} // namespace
} // namespace codecs::simd

#endif
