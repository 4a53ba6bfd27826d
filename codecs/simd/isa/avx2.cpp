// avx2.cpp: the AVX2 implementation, 32-byte vectors, for x86-64
// processors that report AVX2 (with POPCNT, BMI1 and BMI2).
//
// The only file compiled for AVX2: the kernels of base64_x86.h,
// quoted_printable.h and url_component.h over the Avx2 vocabulary, inside
// one instruction-set region, and the implementation made from them
// (x86_kernels.h), its quoted-printable encoder by the two functions of
// avx2.h, which the AVX-512 implementation takes too. See each kernel for its
// block sizes and why no load or store leaves the input or the result. The
// file is empty on processors other than x86-64.
#include "codecs/simd/isa/avx2.h"
#include "codecs/base64.h"
#include "codecs/byte_rules.h"
#include "codecs/cpu.h"
#include "codecs/implementations.h"
#include "codecs/quoted_printable.h"
#include "codecs/simd/kernels/tables.h"
#include "codecs/url_component.h"

#if VELK_X86

#include "codecs/simd/vocabulary/x86_intrinsics.h"

VELK_X86_REGION_BEGIN_AVX2
#include "codecs/simd/vocabulary/x86_avx2.h"

#include "codecs/simd/kernels/base64_x86.h"
#include "codecs/simd/kernels/escapes.h"
#include "codecs/simd/kernels/quoted_printable.h"
#include "codecs/simd/kernels/url_component.h"
#include "codecs/simd/kernels/x86_kernels.h"

namespace codecs {

namespace avx2 {

int64_t QuotedPrintableEncodedSize(const uint8_t *in, uint32_t n, int32_t lineWrap) {
  return simd::quoted_printable::EncodedSize<simd::Avx2, simd::Sse>(in, n, lineWrap);
}
uint8_t *QuotedPrintableEncodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                    uint32_t size) {
  return simd::quoted_printable::EncodeWrite<simd::Avx2, simd::Sse>(in, n, lineWrap, out, size);
}

} // namespace avx2

namespace {

// The kernel set over Avx2, with the quoted-printable encoder by the
// functions above, which the AVX-512 implementation names too.
struct Avx2Kernels : simd::X86Kernels<simd::Avx2, simd::Sse> {
  struct QuotedPrintable : simd::X86Kernels<simd::Avx2, simd::Sse>::QuotedPrintable {
    static constexpr SizePassFn EncodedSize = avx2::QuotedPrintableEncodedSize;
    static constexpr WritePassFn EncodeWrite = avx2::QuotedPrintableEncodeWrite;
  };
};

} // namespace

constinit const Implementation kAVX2Implementation =
    MakeImplementation<Avx2Kernels>("avx2", kX86AVX2);

} // namespace codecs

VELK_X86_REGION_END

#endif
