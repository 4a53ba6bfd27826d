// url_component_ssse3.cpp: the URL component fast paths in SSSE3, 16-byte
// vectors.
//
// The loops are those of url_component_loops.h, compiled here for SSSE3; see
// there for the steps and why no load or store leaves the input or the
// result. The file is empty on processors other than x86-64.
#include "codecs/byte_classes.h"
#include "codecs/fast_paths.h"
#include "codecs/shuffle_tables.h"
#include "codecs/url_component.h"
#include "codecs/url_component_steps.h"

#if VELK_X86

VELK_X86_REGION_BEGIN_SSSE3
#include "codecs/url_component_loops.h"
#include "codecs/x86_sse.h"

namespace codecs {

// n plus 2 for each byte that is not literal, counted in vectors.
int64_t URLComponentEncodedSizeSSSE3(const uint8_t *in, uint32_t n, int32_t) {
  return EncodedSize<Sse>(in, n);
}

// Vectors of literals copied whole, runs between escapes copied whole.
uint8_t *URLComponentEncodeWriteSSSE3(const uint8_t *in, uint32_t n, int32_t, uint8_t *out,
                                      uint32_t size) {
  return EncodeWrite<Sse>(in, n, out, size);
}

// n less 2 for each escape, the "%" found in vectors.
int64_t URLComponentDecodedSizeSSSE3(const uint8_t *in, uint32_t n, int32_t) {
  return DecodedSize<Sse>(in, n);
}

// Runs between escapes copied whole, each escape decoded on its own.
uint8_t *URLComponentDecodeWriteSSSE3(const uint8_t *in, uint32_t n, int32_t, uint8_t *out,
                                      uint32_t size) {
  return DecodeWrite<Sse>(in, n, out, size);
}

} // namespace codecs

VELK_X86_REGION_END

#endif
