// emulated_wide_kernels.cpp: the AVX-512 record's Base64 kernels
// (base64_vbmi.h) over a vocabulary of plain loops, for processors without
// AVX-512.
//
// Each operation of Avx512 (x86_avx512.h) is written here byte by byte, as
// the instruction is documented to work, and the kernels run over it. This
// proves the kernels' logic (blocks, masks, tails, what they leave the plain
// pass) on every x86-64 processor with AVX2, against the plain passes and at the
// edge of unreadable pages, as fast_path_test does for every record; it
// does not prove the instructions themselves, which only a processor with
// AVX-512 runs. The masked loads here read only the bytes of their mask, as
// the processor does.
#include "tests/emulated_wide_kernels.h"

#include "codecs/base64.h"
#include "codecs/byte_rules.h"
#include "codecs/cpu.h"
#include "codecs/implementations.h"
#include "codecs/quoted_printable.h"
#include "codecs/simd/tables.h"
#include "codecs/url_component.h"

#if VELK_X86

#include <cstring>

#include "codecs/simd/x86_intrinsics.h"

VELK_X86_REGION_BEGIN_AVX2
#include "codecs/simd/x86_avx2.h"

#include "codecs/simd/base64_vbmi.h"
#include "codecs/simd/base64_x86.h"

namespace {

struct PlainAvx512 {
  struct Bytes {
    uint8_t b[64];
  };
  typedef uint64_t Mask;

  static Mask FirstBytes(uint32_t k) { return k >= 64 ? ~Mask{0} : (Mask{1} << k) - 1; }
  static Bytes Load(const uint8_t *p) {
    Bytes v;
    std::memcpy(v.b, p, 64);
    return v;
  }
  static Bytes LoadMasked(const uint8_t *p, Mask mask) {
    Bytes v{};
    for (uint32_t i = 0; i < 64; ++i)
      if ((mask >> i) & 1)
        v.b[i] = p[i];
    return v;
  }
  static void Store(uint8_t *p, Bytes v) { std::memcpy(p, v.b, 64); }
  static void StoreMasked(uint8_t *p, Bytes v, Mask mask) {
    for (uint32_t i = 0; i < 64; ++i)
      if ((mask >> i) & 1)
        p[i] = v.b[i];
  }
  static Bytes Table(const uint8_t *table) { return Load(table); }
  static Bytes Splat(uint8_t c) {
    Bytes v;
    std::memset(v.b, c, 64);
    return v;
  }
  static Bytes Splat32(uint32_t w) {
    Bytes v;
    for (uint32_t i = 0; i < 64; ++i)
      v.b[i] = static_cast<uint8_t>(w >> (8 * (i % 4)));
    return v;
  }
  static Bytes Splat64(uint64_t w) {
    Bytes v;
    for (uint32_t i = 0; i < 64; ++i)
      v.b[i] = static_cast<uint8_t>(w >> (8 * (i % 8)));
    return v;
  }
  static Bytes Or(Bytes a, Bytes b) {
    for (uint32_t i = 0; i < 64; ++i)
      a.b[i] |= b.b[i];
    return a;
  }
  // vpermb: the low 6 bits of each index.
  static Bytes Permute(Bytes table, Bytes index) {
    Bytes v;
    for (uint32_t i = 0; i < 64; ++i)
      v.b[i] = table.b[index.b[i] & 63];
    return v;
  }
  // vpermi2b / vpermt2b: the low 7 bits, low table first.
  static Bytes Permute128(Bytes low, Bytes high, Bytes index) {
    Bytes v;
    for (uint32_t i = 0; i < 64; ++i) {
      const uint32_t j = index.b[i] & 127;
      v.b[i] = j < 64 ? low.b[j] : high.b[j - 64];
    }
    return v;
  }
  static Mask Bits(Bytes v) {
    Mask m = 0;
    for (uint32_t i = 0; i < 64; ++i)
      m |= static_cast<Mask>(v.b[i] >> 7) << i;
    return m;
  }
  static Mask Equal(Bytes v, uint8_t c) {
    Mask m = 0;
    for (uint32_t i = 0; i < 64; ++i)
      m |= Mask{v.b[i] == c} << i;
    return m;
  }
  // vpmultishiftqb: byte j of each 64-bit word, the 8 bits from bit
  // shifts[j] & 63 of the word on, wrapping round its top.
  static Bytes ShiftBits(Bytes shifts, Bytes words) {
    Bytes v;
    for (uint32_t q = 0; q < 8; ++q) {
      uint64_t word = 0;
      for (uint32_t k = 0; k < 8; ++k)
        word |= uint64_t{words.b[8 * q + k]} << (8 * k);
      for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t s = shifts.b[8 * q + k] & 63;
        const uint64_t turned = s == 0 ? word : (word >> s) | (word << (64 - s));
        v.b[8 * q + k] = static_cast<uint8_t>(turned);
      }
    }
    return v;
  }
  // vpmaddubsw: unsigned bytes of u times signed bytes of s, pairs added
  // with signed saturation.
  static Bytes PairSums(Bytes u, Bytes s) {
    Bytes v;
    for (uint32_t i = 0; i < 64; i += 2) {
      int32_t sum =
          u.b[i] * static_cast<int8_t>(s.b[i]) + u.b[i + 1] * static_cast<int8_t>(s.b[i + 1]);
      sum = sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum;
      const uint16_t word = static_cast<uint16_t>(sum);
      v.b[i] = static_cast<uint8_t>(word);
      v.b[i + 1] = static_cast<uint8_t>(word >> 8);
    }
    return v;
  }
  // vpmaddwd: signed 16-bit words multiplied, pairs added into 32 bits.
  static Bytes WordSums(Bytes a, Bytes b) {
    Bytes v;
    for (uint32_t i = 0; i < 64; i += 4) {
      const auto word = [](const Bytes &x, uint32_t at) {
        return static_cast<int16_t>(x.b[at] | x.b[at + 1] << 8);
      };
      const uint32_t sum =
          static_cast<uint32_t>(word(a, i) * word(b, i) + word(a, i + 2) * word(b, i + 2));
      for (uint32_t k = 0; k < 4; ++k)
        v.b[i + k] = static_cast<uint8_t>(sum >> (8 * k));
    }
    return v;
  }
  static uint32_t PopCount(uint64_t x) { return static_cast<uint32_t>(__builtin_popcountll(x)); }
  static Bytes Select(Mask mask, Bytes a, Bytes b) {
    for (uint32_t i = 0; i < 64; ++i)
      if ((mask >> i) & 1)
        b.b[i] = a.b[i];
    return b;
  }
  static Bytes Compress(Bytes v, Mask mask) {
    Bytes c{};
    uint32_t k = 0;
    for (uint32_t i = 0; i < 64; ++i)
      if ((mask >> i) & 1)
        c.b[k++] = v.b[i];
    return c;
  }
};

// The Base64 kernels of the AVX-512 record over the emulated vocabulary; the
// other codecs take the plain passes, since the record runs the AVX2 kernels
// for them, which the AVX2 record's tests cover.
struct EmulatedWideKernels {
  struct Base64 {
    static constexpr codecs::SizePassFn EncodedSize = codecs::PlainPasses::Base64::EncodedSize;
    static constexpr codecs::WritePassFn EncodeWrite =
        codecs::simd::base64::vbmi::EncodeWrite<PlainAvx512>;
    static constexpr codecs::SizePassFn DecodedSize =
        codecs::simd::base64::vbmi::DecodedSize<PlainAvx512>;
    static constexpr codecs::WritePassFn DecodeWrite =
        codecs::simd::base64::vbmi::DecodeWrite<PlainAvx512>;
  };
  using QuotedPrintable = codecs::PlainPasses::QuotedPrintable;
  using URLComponent = codecs::PlainPasses::URLComponent;
};

} // namespace

namespace velkpasses {

constinit const codecs::Implementation kEmulatedWideImplementation =
    codecs::MakeImplementation<EmulatedWideKernels>("avx512 kernels, emulated", codecs::kX86AVX2);

} // namespace velkpasses

VELK_X86_REGION_END

#endif
