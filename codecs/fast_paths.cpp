// fast_paths.cpp: the *Fast functions, each choosing one path per call.
//
// On x86-64 the choice reads one word (cpu.h) and makes one indirect-free
// branch; the processor cannot change under a loaded module, so every call
// of a process takes the same path.
#include "codecs/fast_paths.h"

#include "codecs/base64.h"
#include "codecs/quoted_printable.h"
#include "codecs/url_component.h"

namespace codecs {

// Base64 encoding's write pass on the widest path there is.
uint8_t *Base64EncodeWriteFast(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                               uint32_t size) {
#if VELK_NEON
  return Base64EncodeWriteNEON(in, n, lineWrap, out, size);
#else
#if VELK_X86
  const uint32_t features = X86Features();
  if (features & kX86AVX2)
    return Base64EncodeWriteAVX2(in, n, lineWrap, out, size);
  if (features & kX86SSSE3)
    return Base64EncodeWriteSSSE3(in, n, lineWrap, out, size);
#endif
  return Base64EncodeWrite(in, n, lineWrap, out, size);
#endif
}

// Base64 decoding's size pass on the widest path there is.
int64_t Base64DecodedSizeFast(const uint8_t *in, uint32_t n, int32_t lineWrap) {
#if VELK_NEON
  return Base64DecodedSizeNEON(in, n, lineWrap);
#else
#if VELK_X86
  const uint32_t features = X86Features();
  if (features & kX86AVX2)
    return Base64DecodedSizeAVX2(in, n, lineWrap);
  if (features & kX86SSSE3)
    return Base64DecodedSizeSSSE3(in, n, lineWrap);
#endif
  return Base64DecodedSize(in, n, lineWrap);
#endif
}

// Base64 decoding's write pass on the widest path there is.
uint8_t *Base64DecodeWriteFast(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                               uint32_t size) {
#if VELK_NEON
  return Base64DecodeWriteNEON(in, n, lineWrap, out, size);
#else
#if VELK_X86
  const uint32_t features = X86Features();
  if (features & kX86AVX2)
    return Base64DecodeWriteAVX2(in, n, lineWrap, out, size);
  if (features & kX86SSSE3)
    return Base64DecodeWriteSSSE3(in, n, lineWrap, out, size);
#endif
  return Base64DecodeWrite(in, n, lineWrap, out, size);
#endif
}

// URL component encoding's size pass on the widest path there is.
int64_t URLComponentEncodedSizeFast(const uint8_t *in, uint32_t n, int32_t lineWrap) {
#if VELK_NEON
  return URLComponentEncodedSizeNEON(in, n, lineWrap);
#else
#if VELK_X86
  const uint32_t features = X86Features();
  if (features & kX86AVX2)
    return URLComponentEncodedSizeAVX2(in, n, lineWrap);
  if (features & kX86SSSE3)
    return URLComponentEncodedSizeSSSE3(in, n, lineWrap);
#endif
  return URLComponentEncodedSize(in, n, lineWrap);
#endif
}

// URL component encoding's write pass on the widest path there is.
uint8_t *URLComponentEncodeWriteFast(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                     uint32_t size) {
#if VELK_NEON
  return URLComponentEncodeWriteNEON(in, n, lineWrap, out, size);
#else
#if VELK_X86
  const uint32_t features = X86Features();
  if (features & kX86AVX2)
    return URLComponentEncodeWriteAVX2(in, n, lineWrap, out, size);
  if (features & kX86SSSE3)
    return URLComponentEncodeWriteSSSE3(in, n, lineWrap, out, size);
#endif
  return URLComponentEncodeWrite(in, n, lineWrap, out, size);
#endif
}

// URL component decoding's size pass on the widest path there is.
int64_t URLComponentDecodedSizeFast(const uint8_t *in, uint32_t n, int32_t lineWrap) {
#if VELK_NEON
  return URLComponentDecodedSizeNEON(in, n, lineWrap);
#else
#if VELK_X86
  const uint32_t features = X86Features();
  if (features & kX86AVX2)
    return URLComponentDecodedSizeAVX2(in, n, lineWrap);
  if (features & kX86SSSE3)
    return URLComponentDecodedSizeSSSE3(in, n, lineWrap);
#endif
  return URLComponentDecodedSize(in, n, lineWrap);
#endif
}

// URL component decoding's write pass on the widest path there is.
uint8_t *URLComponentDecodeWriteFast(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                     uint32_t size) {
#if VELK_NEON
  return URLComponentDecodeWriteNEON(in, n, lineWrap, out, size);
#else
#if VELK_X86
  const uint32_t features = X86Features();
  if (features & kX86AVX2)
    return URLComponentDecodeWriteAVX2(in, n, lineWrap, out, size);
  if (features & kX86SSSE3)
    return URLComponentDecodeWriteSSSE3(in, n, lineWrap, out, size);
#endif
  return URLComponentDecodeWrite(in, n, lineWrap, out, size);
#endif
}

// Quoted-printable encoding's size pass on the widest path there is.
int64_t QuotedPrintableEncodedSizeFast(const uint8_t *in, uint32_t n, int32_t lineWrap) {
#if VELK_NEON
  return QuotedPrintableEncodedSizeNEON(in, n, lineWrap);
#else
#if VELK_X86
  const uint32_t features = X86Features();
  if (features & kX86AVX2)
    return QuotedPrintableEncodedSizeAVX2(in, n, lineWrap);
  if (features & kX86SSSE3)
    return QuotedPrintableEncodedSizeSSSE3(in, n, lineWrap);
#endif
  return QuotedPrintableEncodedSize(in, n, lineWrap);
#endif
}

// Quoted-printable encoding's write pass on the widest path there is.
uint8_t *QuotedPrintableEncodeWriteFast(const uint8_t *in, uint32_t n, int32_t lineWrap,
                                        uint8_t *out, uint32_t size) {
#if VELK_NEON
  return QuotedPrintableEncodeWriteNEON(in, n, lineWrap, out, size);
#else
#if VELK_X86
  const uint32_t features = X86Features();
  if (features & kX86AVX2)
    return QuotedPrintableEncodeWriteAVX2(in, n, lineWrap, out, size);
  if (features & kX86SSSE3)
    return QuotedPrintableEncodeWriteSSSE3(in, n, lineWrap, out, size);
#endif
  return QuotedPrintableEncodeWrite(in, n, lineWrap, out, size);
#endif
}

// Quoted-printable decoding's size pass on the widest path there is.
int64_t QuotedPrintableDecodedSizeFast(const uint8_t *in, uint32_t n, int32_t lineWrap) {
#if VELK_NEON
  return QuotedPrintableDecodedSizeNEON(in, n, lineWrap);
#else
#if VELK_X86
  const uint32_t features = X86Features();
  if (features & kX86AVX2)
    return QuotedPrintableDecodedSizeAVX2(in, n, lineWrap);
  if (features & kX86SSSE3)
    return QuotedPrintableDecodedSizeSSSE3(in, n, lineWrap);
#endif
  return QuotedPrintableDecodedSize(in, n, lineWrap);
#endif
}

// Quoted-printable decoding's write pass on the widest path there is.
uint8_t *QuotedPrintableDecodeWriteFast(const uint8_t *in, uint32_t n, int32_t lineWrap,
                                        uint8_t *out, uint32_t size) {
#if VELK_NEON
  return QuotedPrintableDecodeWriteNEON(in, n, lineWrap, out, size);
#else
#if VELK_X86
  const uint32_t features = X86Features();
  if (features & kX86AVX2)
    return QuotedPrintableDecodeWriteAVX2(in, n, lineWrap, out, size);
  if (features & kX86SSSE3)
    return QuotedPrintableDecodeWriteSSSE3(in, n, lineWrap, out, size);
#endif
  return QuotedPrintableDecodeWrite(in, n, lineWrap, out, size);
#endif
}

} // namespace codecs
