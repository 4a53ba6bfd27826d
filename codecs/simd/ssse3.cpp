// ssse3.cpp: the SSSE3 implementation, 16-byte vectors, for x86-64
// processors that report SSSE3.
//
// The only file compiled for SSSE3: the kernels of base64_x86.h,
// quoted_printable.h and url_component.h over the Sse vocabulary, inside one
// instruction-set region, and the record that names them. See each kernel
// for its block sizes and why no load or store leaves the input or the
// result. The file is empty on processors other than x86-64.
#include "codecs/base64.h"
#include "codecs/byte_rules.h"
#include "codecs/cpu.h"
#include "codecs/implementations.h"
#include "codecs/quoted_printable.h"
#include "codecs/simd/tables.h"
#include "codecs/url_component.h"

#if VELK_X86

#include "codecs/simd/x86_intrinsics.h"

VELK_X86_REGION_BEGIN_SSSE3
#include "codecs/simd/x86_sse.h"

#include "codecs/simd/base64_x86.h"
#include "codecs/simd/escapes.h"
#include "codecs/simd/quoted_printable.h"
#include "codecs/simd/url_component.h"

namespace codecs {

using simd::Sse;
namespace base64 = simd::base64;
namespace quoted_printable = simd::quoted_printable;
namespace url_component = simd::url_component;

constinit const Implementation kSSSE3Implementation = {
    "ssse3",
    kX86SSSE3,
    {
        {Base64EncodedSize, base64::EncodeWrite<Sse, Sse>},
        {base64::DecodedSize<Sse>, base64::DecodeWrite<Sse, Sse>},
        {quoted_printable::EncodedSize<Sse, Sse>, quoted_printable::EncodeWrite<Sse, Sse>},
        {quoted_printable::DecodedSize<Sse, Sse>, quoted_printable::DecodeWrite<Sse, Sse>},
        {url_component::EncodedSize<Sse>, url_component::EncodeWrite<Sse, Sse>},
        {url_component::DecodedSize<Sse>, url_component::DecodeWrite<Sse, Sse>},
    }};

} // namespace codecs

VELK_X86_REGION_END

#endif
