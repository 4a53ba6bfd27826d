// fast_paths.cpp: the *Fast functions, each choosing one path per call.
//
// On x86-64 the choice reads one word (cpu.h) and makes one indirect-free
// branch; the processor cannot change under a loaded module, so every call
// of a process takes the same path.
#include "codecs/fast_paths.h"

#include "codecs/base64.h"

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

} // namespace codecs
