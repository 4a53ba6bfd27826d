// avx512.cpp: the AVX-512 implementation, 64-byte vectors and 64-bit masks,
// for x86-64 processors that report AVX-512 F, BW, DQ, VL, VBMI and VBMI2
// (with all that the AVX2 implementation needs) and whose operating system
// saves the opmask and 512-bit registers.
//
// The only file compiled for AVX-512: Base64 by the byte permutes of
// base64_vbmi.h over the Avx512 vocabulary; quoted-printable and URL
// components by the byte compressions of quoted_printable_avx512.h and
// url_component_avx512.h, but for the quoted-printable encoder, which is the
// AVX2 implementation's (avx2.h). All inside one instruction-set region, with
// the implementation that names them. The file is empty on processors other than x86-64.
#include "codecs/base64.h"
#include "codecs/byte_rules.h"
#include "codecs/cpu.h"
#include "codecs/implementations.h"
#include "codecs/quoted_printable.h"
#include "codecs/simd/isa/avx2.h"
#include "codecs/simd/kernels/tables.h"
#include "codecs/url_component.h"

#if VELK_X86

#include "codecs/simd/vocabulary/x86_intrinsics.h"

VELK_X86_REGION_BEGIN_AVX512
#include "codecs/simd/vocabulary/x86_avx512.h"

#include "codecs/simd/kernels/base64_vbmi.h"
#include "codecs/simd/kernels/escapes.h"
#include "codecs/simd/kernels/escapes_avx512.h"
#include "codecs/simd/kernels/quoted_printable.h"
#include "codecs/simd/kernels/quoted_printable_avx512.h"
#include "codecs/simd/kernels/url_component.h"
#include "codecs/simd/kernels/url_component_avx512.h"

namespace codecs {

namespace {

// Base64 by the byte permutes over 64-byte vectors; the escaping codecs by
// byte compression.
struct Avx512Kernels {
  struct Base64 {
    // The encoded size follows from n and lineWrap: nothing to vectorise.
    static constexpr SizePassFn EncodedSize = PlainPasses::Base64::EncodedSize;
    static constexpr WritePassFn EncodeWrite = simd::base64::vbmi::EncodeWrite<simd::Avx512>;
    static constexpr SizePassFn DecodedSize = simd::base64::vbmi::DecodedSize<simd::Avx512>;
    static constexpr WritePassFn DecodeWrite = simd::base64::vbmi::DecodeWrite<simd::Avx512>;
  };
  struct QuotedPrintable {
    // The AVX2 implementation's, compiled for AVX2 (quoted_printable_avx512.h says why).
    static constexpr SizePassFn EncodedSize = avx2::QuotedPrintableEncodedSize;
    static constexpr WritePassFn EncodeWrite = avx2::QuotedPrintableEncodeWrite;
    static constexpr SizePassFn DecodedSize = simd::quoted_printable::avx512::DecodedSize;
    static constexpr WritePassFn DecodeWrite = simd::quoted_printable::avx512::DecodeWrite;
  };
  struct URLComponent {
    static constexpr SizePassFn EncodedSize = simd::url_component::avx512::EncodedSize;
    static constexpr WritePassFn EncodeWrite = simd::url_component::avx512::EncodeWrite;
    static constexpr SizePassFn DecodedSize = simd::url_component::avx512::DecodedSize;
    static constexpr WritePassFn DecodeWrite = simd::url_component::avx512::DecodeWrite;
  };
};

} // namespace

constinit const Implementation kAVX512Implementation =
    MakeImplementation<Avx512Kernels>("avx512", kX86AVX2 | kX86AVX512 | kX86AVX512VBMI2);

} // namespace codecs

VELK_X86_REGION_END

#endif
