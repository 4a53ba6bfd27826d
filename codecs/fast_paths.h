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

namespace codecs {

// The chosen paths, for the method table.
uint8_t *Base64EncodeWriteFast(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                               uint32_t size);
int64_t Base64DecodedSizeFast(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *Base64DecodeWriteFast(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                               uint32_t size);

#if VELK_X86
// SSSE3, 16-byte vectors; call only when X86Features() has kX86SSSE3.
uint8_t *Base64EncodeWriteSSSE3(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                uint32_t size);
int64_t Base64DecodedSizeSSSE3(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *Base64DecodeWriteSSSE3(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                uint32_t size);

// AVX2, 32-byte vectors; call only when X86Features() has kX86AVX2.
uint8_t *Base64EncodeWriteAVX2(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                               uint32_t size);
int64_t Base64DecodedSizeAVX2(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *Base64DecodeWriteAVX2(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                               uint32_t size);
#endif

#if VELK_NEON
// NEON, part of every AArch64 processor.
uint8_t *Base64EncodeWriteNEON(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                               uint32_t size);
int64_t Base64DecodedSizeNEON(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *Base64DecodeWriteNEON(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                               uint32_t size);
#endif

} // namespace codecs

#endif
