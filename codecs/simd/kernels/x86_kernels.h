// x86_kernels.h: the kernel set of an x86-64 implementation, over its vocabularies.
//
// Wide is the vocabulary of the implementation's widest vectors, Narrow the one that
// the kernels take for their shorter steps (Sse for SSSE3 and AVX2). Included
// by each x86-64 instruction-set file inside its region, after the kernel
// headers, so that every kernel named here is that file's own copy.
#ifndef VELK_CODECS_SIMD_KERNELS_X86_KERNELS_H
#define VELK_CODECS_SIMD_KERNELS_X86_KERNELS_H

namespace codecs::simd {
namespace {

template <class Wide, class Narrow> struct X86Kernels {
  struct Base64 {
    // The encoded size follows from n and lineWrap: nothing to vectorise.
    static constexpr SizePassFn EncodedSize = PlainPasses::Base64::EncodedSize;
    static constexpr WritePassFn EncodeWrite = base64::EncodeWrite<Wide, Narrow>;
    static constexpr SizePassFn DecodedSize = base64::DecodedSize<Wide>;
    static constexpr WritePassFn DecodeWrite = base64::DecodeWrite<Wide, Narrow>;
  };
  struct QuotedPrintable {
    static constexpr SizePassFn EncodedSize = quoted_printable::EncodedSize<Wide, Narrow>;
    static constexpr WritePassFn EncodeWrite = quoted_printable::EncodeWrite<Wide, Narrow>;
    static constexpr SizePassFn DecodedSize = quoted_printable::DecodedSize<Wide, Narrow>;
    static constexpr WritePassFn DecodeWrite = quoted_printable::DecodeWrite<Wide, Narrow>;
  };
  struct URLComponent {
    static constexpr SizePassFn EncodedSize = url_component::EncodedSize<Wide>;
    static constexpr WritePassFn EncodeWrite = url_component::EncodeWrite<Wide, Narrow>;
    static constexpr SizePassFn DecodedSize = url_component::DecodedSize<Wide>;
    static constexpr WritePassFn DecodeWrite = url_component::DecodeWrite<Wide, Narrow>;
  };
};

} // namespace
} // namespace codecs::simd

#endif
