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
int64_t URLComponentEncodedSizeFast(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *URLComponentEncodeWriteFast(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                     uint32_t size);
int64_t URLComponentDecodedSizeFast(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *URLComponentDecodeWriteFast(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                     uint32_t size);
int64_t QuotedPrintableEncodedSizeFast(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *QuotedPrintableEncodeWriteFast(const uint8_t *in, uint32_t n, int32_t lineWrap,
                                        uint8_t *out, uint32_t size);
int64_t QuotedPrintableDecodedSizeFast(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *QuotedPrintableDecodeWriteFast(const uint8_t *in, uint32_t n, int32_t lineWrap,
                                        uint8_t *out, uint32_t size);

#if VELK_X86
// SSSE3, 16-byte vectors; call only when X86Features() has kX86SSSE3.
uint8_t *Base64EncodeWriteSSSE3(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                uint32_t size);
int64_t Base64DecodedSizeSSSE3(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *Base64DecodeWriteSSSE3(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                uint32_t size);
int64_t URLComponentEncodedSizeSSSE3(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *URLComponentEncodeWriteSSSE3(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                      uint32_t size);
int64_t URLComponentDecodedSizeSSSE3(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *URLComponentDecodeWriteSSSE3(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                      uint32_t size);
int64_t QuotedPrintableEncodedSizeSSSE3(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *QuotedPrintableEncodeWriteSSSE3(const uint8_t *in, uint32_t n, int32_t lineWrap,
                                         uint8_t *out, uint32_t size);
int64_t QuotedPrintableDecodedSizeSSSE3(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *QuotedPrintableDecodeWriteSSSE3(const uint8_t *in, uint32_t n, int32_t lineWrap,
                                         uint8_t *out, uint32_t size);

// AVX2, 32-byte vectors; call only when X86Features() has kX86AVX2.
uint8_t *Base64EncodeWriteAVX2(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                               uint32_t size);
int64_t Base64DecodedSizeAVX2(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *Base64DecodeWriteAVX2(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                               uint32_t size);
int64_t URLComponentEncodedSizeAVX2(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *URLComponentEncodeWriteAVX2(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                     uint32_t size);
int64_t URLComponentDecodedSizeAVX2(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *URLComponentDecodeWriteAVX2(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                     uint32_t size);
int64_t QuotedPrintableEncodedSizeAVX2(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *QuotedPrintableEncodeWriteAVX2(const uint8_t *in, uint32_t n, int32_t lineWrap,
                                        uint8_t *out, uint32_t size);
int64_t QuotedPrintableDecodedSizeAVX2(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *QuotedPrintableDecodeWriteAVX2(const uint8_t *in, uint32_t n, int32_t lineWrap,
                                        uint8_t *out, uint32_t size);
#endif

#if VELK_NEON
// NEON, part of every AArch64 processor.
uint8_t *Base64EncodeWriteNEON(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                               uint32_t size);
int64_t Base64DecodedSizeNEON(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *Base64DecodeWriteNEON(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                               uint32_t size);
int64_t URLComponentEncodedSizeNEON(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *URLComponentEncodeWriteNEON(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                     uint32_t size);
int64_t URLComponentDecodedSizeNEON(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *URLComponentDecodeWriteNEON(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                     uint32_t size);
int64_t QuotedPrintableEncodedSizeNEON(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *QuotedPrintableEncodeWriteNEON(const uint8_t *in, uint32_t n, int32_t lineWrap,
                                        uint8_t *out, uint32_t size);
int64_t QuotedPrintableDecodedSizeNEON(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *QuotedPrintableDecodeWriteNEON(const uint8_t *in, uint32_t n, int32_t lineWrap,
                                        uint8_t *out, uint32_t size);
#endif

} // namespace codecs

#endif
