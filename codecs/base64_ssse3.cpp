// base64_ssse3.cpp: the Base64 fast paths in SSSE3, 16-byte vectors.
//
// The loops are those of base64_x86.h, compiled here for SSSE3; see there for
// the block sizes and why no load or store leaves the input or the result.
// The file is empty on processors other than x86-64.
#include "codecs/base64.h"
#include "codecs/base64_layout.h"
#include "codecs/byte_classes.h"
#include "codecs/fast_paths.h"

#if VELK_X86

VELK_X86_REGION_BEGIN_SSSE3
#include "codecs/base64_x86.h"
#include "codecs/x86_sse.h"

namespace codecs {

// Whole lines, or pairs of blocks, in vectors; the rest by the plain pass.
uint8_t *Base64EncodeWriteSSSE3(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                uint32_t size) {
  return EncodeWrite<Sse>(in, n, lineWrap, out, size);
}

// Alphabet characters before the first "=", counted by vectors.
int64_t Base64DecodedSizeSSSE3(const uint8_t *in, uint32_t n, int32_t) {
  return DecodedSize<Sse>(in, n);
}

// Vectors of alphabet characters, line breaks stepped over; the rest by the plain pass.
uint8_t *Base64DecodeWriteSSSE3(const uint8_t *in, uint32_t n, int32_t, uint8_t *out,
                                uint32_t size) {
  return DecodeWrite<Sse>(in, n, out, size);
}

} // namespace codecs

VELK_X86_REGION_END

#endif
