// avx512.cpp: the AVX-512 implementation, 64-byte vectors and 64-bit masks,
// for x86-64 processors that report AVX-512 F, BW, DQ, VL and VBMI (with all
// that the AVX2 implementation needs) and whose operating system saves the
// opmask and 512-bit registers.
//
// The only file compiled for AVX-512: Base64 by the byte permutes of
// base64_vbmi.h over the Avx512 vocabulary; quoted-printable and URL
// components by the kernels of quoted_printable.h and url_component.h over
// the Avx2 vocabulary, compiled for this region. All inside one
// instruction-set region, with the record that names them. The file is
// empty on processors other than x86-64.
#include "codecs/base64.h"
#include "codecs/byte_rules.h"
#include "codecs/cpu.h"
#include "codecs/implementations.h"
#include "codecs/quoted_printable.h"
#include "codecs/simd/tables.h"
#include "codecs/url_component.h"

#if VELK_X86

#include "codecs/simd/x86_intrinsics.h"

VELK_X86_REGION_BEGIN_AVX512
#include "codecs/simd/x86_avx2.h"
#include "codecs/simd/x86_avx512.h"

#include "codecs/simd/base64_vbmi.h"
#include "codecs/simd/base64_x86.h"
#include "codecs/simd/escapes.h"
#include "codecs/simd/quoted_printable.h"
#include "codecs/simd/url_component.h"

namespace codecs {

using simd::Avx2;
using simd::Avx512;
using simd::Sse;
namespace vbmi = simd::base64::vbmi;
namespace quoted_printable = simd::quoted_printable;
namespace url_component = simd::url_component;

constinit const Implementation kAVX512Implementation = {
    "avx512",
    kX86AVX2 | kX86AVX512,
    {
        {Base64EncodedSize, vbmi::EncodeWrite<Avx512>},
        {vbmi::DecodedSize<Avx512>, vbmi::DecodeWrite<Avx512, Avx2>},
        {quoted_printable::EncodedSize<Avx2, Sse>, quoted_printable::EncodeWrite<Avx2, Sse>},
        {quoted_printable::DecodedSize<Avx2, Sse>, quoted_printable::DecodeWrite<Avx2, Sse>},
        {url_component::EncodedSize<Avx2>, url_component::EncodeWrite<Avx2, Sse>},
        {url_component::DecodedSize<Avx2>, url_component::DecodeWrite<Avx2, Sse>},
    }};

} // namespace codecs

VELK_X86_REGION_END

#endif
