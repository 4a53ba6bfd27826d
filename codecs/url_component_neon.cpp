// url_component_neon.cpp: the URL component fast paths in NEON, 16-byte
// vectors.
//
// The loops are those of url_component_loops.h, compiled here for NEON; see
// there for the steps and why no load or store leaves the input or the
// result. The file is empty on processors other than AArch64.
#include "codecs/byte_classes.h"
#include "codecs/fast_paths.h"
#include "codecs/shuffle_tables.h"
#include "codecs/url_component.h"
#include "codecs/url_component_steps.h"

#if VELK_NEON

#include "codecs/neon_vectors.h"
#include "codecs/url_component_loops.h"

namespace codecs {

// n plus 2 for each byte that is not literal, counted in vectors.
int64_t URLComponentEncodedSizeNEON(const uint8_t *in, uint32_t n, int32_t) {
  return EncodedSize<Neon>(in, n);
}

// Vectors of literals copied whole, runs between escapes copied whole.
uint8_t *URLComponentEncodeWriteNEON(const uint8_t *in, uint32_t n, int32_t, uint8_t *out,
                                     uint32_t size) {
  return EncodeWrite<Neon>(in, n, out, size);
}

// n less 2 for each escape, the "%" found in vectors.
int64_t URLComponentDecodedSizeNEON(const uint8_t *in, uint32_t n, int32_t) {
  return DecodedSize<Neon>(in, n);
}

// Runs between escapes copied whole, each escape decoded on its own.
uint8_t *URLComponentDecodeWriteNEON(const uint8_t *in, uint32_t n, int32_t, uint8_t *out,
                                     uint32_t size) {
  return DecodeWrite<Neon>(in, n, out, size);
}

} // namespace codecs

#endif
