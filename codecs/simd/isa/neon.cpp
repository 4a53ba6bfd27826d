// neon.cpp: the NEON implementation, for every AArch64 build, where NEON is
// part of the base instruction set.
//
// The only file of NEON kernels: those of quoted_printable.h and
// url_component.h over the Neon vocabulary, the Base64 kernels of
// base64_neon.h, and the implementation made from them. See each
// kernel for its block sizes and why no load or store leaves the input or
// the result. The file is empty on processors other than AArch64.
#include "codecs/base64.h"
#include "codecs/byte_rules.h"
#include "codecs/cpu.h"
#include "codecs/implementations.h"
#include "codecs/quoted_printable.h"
#include "codecs/simd/kernels/tables.h"
#include "codecs/url_component.h"

#if VELK_NEON

#include "codecs/simd/vocabulary/neon.h"

#include "codecs/simd/kernels/base64_neon.h"
#include "codecs/simd/kernels/escapes.h"
#include "codecs/simd/kernels/quoted_printable.h"
#include "codecs/simd/kernels/url_component.h"

namespace codecs {

namespace {

using simd::Neon;

// The NEON kernel set: Base64's kernels work on structured loads and take no
// vocabulary; the escaping codecs' kernels run over Neon.
struct NeonKernels {
  struct Base64 {
    // The encoded size follows from n and lineWrap: nothing to vectorise.
    static constexpr SizePassFn EncodedSize = PlainPasses::Base64::EncodedSize;
    static constexpr WritePassFn EncodeWrite = simd::base64::neon::EncodeWrite;
    static constexpr SizePassFn DecodedSize = simd::base64::neon::DecodedSize;
    static constexpr WritePassFn DecodeWrite = simd::base64::neon::DecodeWrite;
  };
  struct QuotedPrintable {
    static constexpr SizePassFn EncodedSize = simd::quoted_printable::EncodedSize<Neon, Neon>;
    static constexpr WritePassFn EncodeWrite = simd::quoted_printable::EncodeWrite<Neon, Neon>;
    static constexpr SizePassFn DecodedSize = simd::quoted_printable::DecodedSize<Neon, Neon>;
    static constexpr WritePassFn DecodeWrite = simd::quoted_printable::DecodeWrite<Neon, Neon>;
  };
  struct URLComponent {
    static constexpr SizePassFn EncodedSize = simd::url_component::EncodedSize<Neon>;
    static constexpr WritePassFn EncodeWrite = simd::url_component::EncodeWrite<Neon, Neon>;
    static constexpr SizePassFn DecodedSize = simd::url_component::DecodedSize<Neon>;
    static constexpr WritePassFn DecodeWrite = simd::url_component::DecodeWrite<Neon, Neon>;
  };
};

} // namespace

constinit const Implementation kNEONImplementation = MakeImplementation<NeonKernels>("neon", 0);

} // namespace codecs

#endif
