// fast_paths.h: the vector fast paths of the codecs, beside the plain passes.
//
// Every fast path has the signature of the pass that it stands for and gives
// the same bytes for every input; the plain passes stay the reference, and
// each fast path hands the last bytes of its input to them. The *Fast
// functions choose a path: NEON on AArch64, fixed when the module is built;
// on x86-64 AVX2 or SSSE3, by what the processor reports (cpu.h); the plain
// pass elsewhere. The paths of one instruction set are declared only where
// it can be built, so that each can be called by its own name.
//
// The size pass of EncodeBase64 reads no input and has no fast path.
#ifndef VELK_CODECS_FAST_PATHS_H
#define VELK_CODECS_FAST_PATHS_H

#include "codecs/codec.h"
#include "codecs/cpu.h"

// Every pass that has fast paths, as X(Name, Kind): Kind is Size for a size
// pass and Write for a write pass. Each gets a NameFast (the chosen path) and
// one function per instruction set, NameSSSE3, NameAVX2 or NameNEON.
#define VELK_FAST_PASSES(X)                                                                        \
  X(Base64EncodeWrite, Write)                                                                      \
  X(Base64DecodedSize, Size)                                                                       \
  X(Base64DecodeWrite, Write)                                                                      \
  X(URLComponentEncodedSize, Size)                                                                 \
  X(URLComponentEncodeWrite, Write)                                                                \
  X(URLComponentDecodedSize, Size)                                                                 \
  X(URLComponentDecodeWrite, Write)                                                                \
  X(QuotedPrintableEncodedSize, Size)                                                              \
  X(QuotedPrintableEncodeWrite, Write)                                                             \
  X(QuotedPrintableDecodedSize, Size)                                                              \
  X(QuotedPrintableDecodeWrite, Write)

// The signatures of the two kinds of pass (codec.h).
#define VELK_PASS_Size(Name) int64_t Name(const uint8_t *in, uint32_t n, int32_t lineWrap)
#define VELK_PASS_Write(Name)                                                                      \
  uint8_t *Name(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out, uint32_t size)

namespace codecs {

// The chosen paths, for the method table.
#define VELK_DECLARE_FAST(Name, Kind) VELK_PASS_##Kind(Name##Fast);
VELK_FAST_PASSES(VELK_DECLARE_FAST)
#undef VELK_DECLARE_FAST

#if VELK_X86
// SSSE3, 16-byte vectors; call only when X86Features() has kX86SSSE3.
#define VELK_DECLARE_SSSE3(Name, Kind) VELK_PASS_##Kind(Name##SSSE3);
VELK_FAST_PASSES(VELK_DECLARE_SSSE3)
#undef VELK_DECLARE_SSSE3

// AVX2, 32-byte vectors; call only when X86Features() has kX86AVX2.
#define VELK_DECLARE_AVX2(Name, Kind) VELK_PASS_##Kind(Name##AVX2);
VELK_FAST_PASSES(VELK_DECLARE_AVX2)
#undef VELK_DECLARE_AVX2
#endif

#if VELK_NEON
// NEON, part of every AArch64 processor.
#define VELK_DECLARE_NEON(Name, Kind) VELK_PASS_##Kind(Name##NEON);
VELK_FAST_PASSES(VELK_DECLARE_NEON)
#undef VELK_DECLARE_NEON
#endif

} // namespace codecs

#endif
