// base64_avx2.cpp: the Base64 fast paths in AVX2, 32-byte vectors.
//
// The loops are those of base64_x86.h, compiled here for AVX2; see there for
// the block sizes and why no load or store leaves the input or the result.
// The file is empty on processors other than x86-64.
#include "codecs/base64.h"
#include "codecs/base64_layout.h"
#include "codecs/byte_classes.h"
#include "codecs/fast_paths.h"

#if VELK_X86

VELK_X86_REGION_BEGIN_AVX2
#include "codecs/base64_x86.h"
#include "codecs/x86_avx2.h"

namespace codecs {

// Whole lines, or pairs of blocks, in vectors; the rest by the plain pass.
uint8_t *Base64EncodeWriteAVX2(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                               uint32_t size) {
  return EncodeWrite<Avx2>(in, n, lineWrap, out, size);
}

// Alphabet characters before the first "=", counted by vectors.
int64_t Base64DecodedSizeAVX2(const uint8_t *in, uint32_t n, int32_t) {
  return DecodedSize<Avx2>(in, n);
}

// Vectors of alphabet characters, line breaks stepped over; the rest by the plain pass.
uint8_t *Base64DecodeWriteAVX2(const uint8_t *in, uint32_t n, int32_t, uint8_t *out,
                               uint32_t size) {
  return DecodeWrite<Avx2>(in, n, out, size);
}

} // namespace codecs

VELK_X86_REGION_END

#endif
