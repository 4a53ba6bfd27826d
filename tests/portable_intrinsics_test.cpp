// portable_intrinsics_test.cpp: the portable forms that
// tests/support/portable_intrinsics.h adds to SIMDe (byte-masked moves,
// VBMI2's compress and expand, BMI2's bit deposit and extract), against the processor's
// instructions where it has them, and each flush against an unreadable page, where a byte outside
// its mask would fault.
#include "tests/support/portable_intrinsics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "tests/masked_bytes.h"
#include "tests/support/guarded_arena.h"

namespace {

using velkmasked::Row;

simde__m512i In(const uint8_t *p) {
  return simde_mm512_loadu_si512(p);
}
void Out(uint8_t *p, simde__m512i v) {
  simde_mm512_storeu_si512(p, v);
}

// The operations over the portable forms, spelt as native code spells them.
#define VELK_PORTABLE_maskz_loadu_epi8 Out(out, _mm512_maskz_loadu_epi8(k, mem))
#define VELK_PORTABLE_mask_loadu_epi8 Out(out, _mm512_mask_loadu_epi8(In(src), k, mem))
#define VELK_PORTABLE_mask_storeu_epi8 _mm512_mask_storeu_epi8(mem, k, In(a))
#define VELK_PORTABLE_maskz_compress_epi8 Out(out, _mm512_maskz_compress_epi8(k, In(a)))
#define VELK_PORTABLE_mask_compress_epi8 Out(out, _mm512_mask_compress_epi8(In(src), k, In(a)))
#define VELK_PORTABLE_mask_compressstoreu_epi8 _mm512_mask_compressstoreu_epi8(mem, k, In(a))
#define VELK_PORTABLE_maskz_expand_epi8 Out(out, _mm512_maskz_expand_epi8(k, In(a)))
#define VELK_PORTABLE_mask_expand_epi8 Out(out, _mm512_mask_expand_epi8(In(src), k, In(a)))
#define VELK_PORTABLE_maskz_expandloadu_epi8 Out(out, _mm512_maskz_expandloadu_epi8(k, mem))
#define VELK_PORTABLE_mask_expandloadu_epi8 Out(out, _mm512_mask_expandloadu_epi8(In(src), k, mem))
#define VELK_PORTABLE_maskz_compress_epi16 Out(out, _mm512_maskz_compress_epi16(k, In(a)))
#define VELK_PORTABLE_mask_compressstoreu_epi16 _mm512_mask_compressstoreu_epi16(mem, k, In(a))
#define VELK_PORTABLE_maskz_expand_epi16 Out(out, _mm512_maskz_expand_epi16(k, In(a)))
#define VELK_PORTABLE_maskz_expandloadu_epi16 Out(out, _mm512_maskz_expandloadu_epi16(k, mem))

#define VELK_PORTABLE_FUNCTION(name)                                                               \
  void name(const uint8_t *src, uint64_t k, const uint8_t *a, uint8_t *mem, uint8_t *out) {        \
    (void)src, (void)a, (void)mem, (void)out;                                                      \
    VELK_PORTABLE_##name;                                                                          \
  }
VELK_MASKED_OPERATIONS(VELK_PORTABLE_FUNCTION)
#undef VELK_PORTABLE_FUNCTION

#define VELK_PORTABLE_ROW(name) {#name, name},
const Row kPortable[] = {VELK_MASKED_OPERATIONS(VELK_PORTABLE_ROW)};
#undef VELK_PORTABLE_ROW
constexpr uint32_t kCount = sizeof kPortable / sizeof kPortable[0];

// The element size of an operation, and the bytes of memory that it may
// touch under mask k: up to the last masked byte for the masked moves, the
// packed elements for compress-store and expand-load, none for the rest.
uint32_t ElementBytes(const std::string &name) {
  return name.find("epi16") != std::string::npos ? 2 : 1;
}
uint32_t Reach(const std::string &name, uint64_t k) {
  const uint32_t size = ElementBytes(name);
  if (name.find("compressstoreu") != std::string::npos ||
      name.find("expandloadu") != std::string::npos)
    return size * static_cast<uint32_t>(__builtin_popcountll(k));
  if (name.find("loadu") != std::string::npos || name.find("storeu") != std::string::npos)
    return k == 0 ? 0 : 64 - static_cast<uint32_t>(__builtin_clzll(k));
  return 0;
}

// Masks of every kind: none, all, random of each density, runs at either end.
uint64_t RandomMask(std::mt19937_64 &rng, uint32_t elements) {
  uint64_t k = 0;
  switch (rng() % 6) {
  case 0:
    break;
  case 1:
    k = ~uint64_t{0};
    break;
  case 2:
    k = rng() & rng();
    break;
  case 3:
    k = rng() | rng();
    break;
  case 4:
    k = ~uint64_t{0} >> (rng() % 64);
    break;
  default:
    k = rng();
  }
  return elements == 64 ? k : k & ((uint64_t{1} << elements) - 1);
}

void Fill(std::mt19937_64 &rng, uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    p[i] = static_cast<uint8_t>(rng());
}

TEST(PortableIntrinsics, AgreeWithTheProcessor) {
  ASSERT_EQ(velkmasked::kNativeCount, kCount);
  if (!velkmasked::NativeRuns())
    GTEST_SKIP() << "this processor lacks AVX-512 BW or VBMI2";
  std::mt19937_64 rng(64);
  for (uint32_t op = 0; op < kCount; ++op) {
    const std::string name = kPortable[op].name;
    ASSERT_EQ(name, velkmasked::kNative[op].name);
    for (int round = 0; round < 20000; ++round) {
      uint8_t src[64], a[64], mem[2][64], out[2][64];
      Fill(rng, src, 64);
      Fill(rng, a, 64);
      Fill(rng, mem[0], 64);
      std::memcpy(mem[1], mem[0], 64);
      Fill(rng, out[0], 64);
      std::memcpy(out[1], out[0], 64);
      const uint64_t k = RandomMask(rng, 64 / ElementBytes(name));
      velkmasked::kNative[op].run(src, k, a, mem[0], out[0]);
      kPortable[op].run(src, k, a, mem[1], out[1]);
      ASSERT_EQ(std::memcmp(out[0], out[1], 64), 0) << name << " mask 0x" << std::hex << k;
      ASSERT_EQ(std::memcmp(mem[0], mem[1], 64), 0) << name << " memory, mask 0x" << std::hex << k;
    }
  }
}

TEST(PortableIntrinsics, BitDepositAndExtractAgreeWithTheProcessor) {
  if (!velkmasked::NativeBitsRun())
    GTEST_SKIP() << "this processor lacks BMI2";
  std::mt19937_64 rng(66);
  for (int round = 0; round < 200000; ++round) {
    const uint64_t x = rng();
    const uint64_t mask = RandomMask(rng, 64);
    ASSERT_EQ(_pdep_u64(x, mask), velkmasked::NativeDeposit(x, mask))
        << std::hex << x << " " << mask;
    ASSERT_EQ(_pext_u64(x, mask), velkmasked::NativeExtract(x, mask))
        << std::hex << x << " " << mask;
  }
}

// Each form that reads or writes memory, with that memory ending at an
// unreadable page right after the last byte that its mask lets it touch.
TEST(PortableIntrinsics, TouchOnlyTheMaskedBytes) {
  velkpasses::GuardedArena arena(64);
  ASSERT_TRUE(arena.Ok());
  std::mt19937_64 rng(65);
  for (const Row &row : kPortable) {
    const std::string name = row.name;
    for (int round = 0; round < 2000; ++round) {
      const uint64_t k = RandomMask(rng, 64 / ElementBytes(name));
      uint8_t src[64], a[64], out[64];
      Fill(rng, src, 64);
      Fill(rng, a, 64);
      const uint32_t reach = Reach(name, k);
      uint8_t *mem = arena.Place(reach);
      Fill(rng, mem, reach);
      row.run(src, k, a, mem, out); // faults if it touches a byte past reach
    }
  }
}

} // namespace
