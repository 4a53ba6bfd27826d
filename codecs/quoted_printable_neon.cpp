// quoted_printable_neon.cpp: the quoted-printable fast paths in NEON, 16-byte
// vectors.
//
// The loops are those of quoted_printable_loops.h, compiled here for NEON;
// see there for the steps and why no load or store leaves the input or the
// result. The file is empty on processors other than AArch64.
#include "codecs/byte_classes.h"
#include "codecs/fast_paths.h"
#include "codecs/quoted_printable.h"
#include "codecs/quoted_printable_steps.h"
#include "codecs/shuffle_tables.h"

#if VELK_NEON

#include "codecs/neon_vectors.h"
#include "codecs/quoted_printable_loops.h"

namespace codecs {

// Runs of literals and groups of 8 bytes counted whole, the rest a step at a time.
int64_t QuotedPrintableEncodedSizeNEON(const uint8_t *in, uint32_t n, int32_t) {
  return EncodedSize<Neon>(in, n);
}

// Runs of literals copied whole, groups of 8 bytes by one lookup, the rest a step at a time.
uint8_t *QuotedPrintableEncodeWriteNEON(const uint8_t *in, uint32_t n, int32_t, uint8_t *out,
                                        uint32_t size) {
  return EncodeWrite<Neon>(in, n, out, size);
}

// Runs up to the next "=" or droppable space counted whole, the rest a step at a time.
int64_t QuotedPrintableDecodedSizeNEON(const uint8_t *in, uint32_t n, int32_t) {
  return DecodedSize<Neon>(in, n);
}

// Runs up to the next "=" or droppable space copied whole, the rest a step at a time.
uint8_t *QuotedPrintableDecodeWriteNEON(const uint8_t *in, uint32_t n, int32_t, uint8_t *out,
                                        uint32_t size) {
  return DecodeWrite<Neon>(in, n, out, size);
}

} // namespace codecs

#endif
