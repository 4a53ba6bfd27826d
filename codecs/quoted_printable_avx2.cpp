// quoted_printable_avx2.cpp: the quoted-printable fast paths in AVX2, 16-byte
// vectors.
//
// The loops are those of quoted_printable_loops.h, compiled here for AVX2;
// see there for the steps and why no load or store leaves the input or the
// result. The file is empty on processors other than x86-64.
#include "codecs/byte_classes.h"
#include "codecs/fast_paths.h"
#include "codecs/quoted_printable.h"
#include "codecs/quoted_printable_steps.h"
#include "codecs/shuffle_tables.h"

#if VELK_X86

VELK_X86_REGION_BEGIN_AVX2
#include "codecs/quoted_printable_loops.h"
#include "codecs/x86_avx2.h"

namespace codecs {

// Runs of literals and groups of 8 bytes counted whole, the rest a step at a time.
int64_t QuotedPrintableEncodedSizeAVX2(const uint8_t *in, uint32_t n, int32_t) {
  return EncodedSize<Avx2>(in, n);
}

// Runs of literals copied whole, groups of 8 bytes by one lookup, the rest a step at a time.
uint8_t *QuotedPrintableEncodeWriteAVX2(const uint8_t *in, uint32_t n, int32_t, uint8_t *out,
                                        uint32_t size) {
  return EncodeWrite<Avx2>(in, n, out, size);
}

// Runs up to the next "=" or droppable space counted whole, the rest a step at a time.
int64_t QuotedPrintableDecodedSizeAVX2(const uint8_t *in, uint32_t n, int32_t) {
  return DecodedSize<Avx2>(in, n);
}

// Runs up to the next "=" or droppable space copied whole, the rest a step at a time.
uint8_t *QuotedPrintableDecodeWriteAVX2(const uint8_t *in, uint32_t n, int32_t, uint8_t *out,
                                        uint32_t size) {
  return DecodeWrite<Avx2>(in, n, out, size);
}

} // namespace codecs

VELK_X86_REGION_END

#endif
