// neon.cpp: the NEON implementation, for every AArch64 build, where NEON is
// part of the base instruction set.
//
// The only file of NEON kernels: those of quoted_printable.h and
// url_component.h over the Neon vocabulary, the Base64 kernels of
// base64_neon.h, and the record that names them. See each
// kernel for its block sizes and why no load or store leaves the input or
// the result. The file is empty on processors other than AArch64.
#include "codecs/base64.h"
#include "codecs/byte_rules.h"
#include "codecs/cpu.h"
#include "codecs/implementations.h"
#include "codecs/quoted_printable.h"
#include "codecs/simd/tables.h"
#include "codecs/url_component.h"

#if VELK_NEON

#include "codecs/simd/neon.h"

#include "codecs/simd/base64_neon.h"
#include "codecs/simd/escapes.h"
#include "codecs/simd/quoted_printable.h"
#include "codecs/simd/url_component.h"

namespace codecs {

using simd::Neon;
namespace base64 = simd::base64::neon;
namespace quoted_printable = simd::quoted_printable;
namespace url_component = simd::url_component;

constinit const Implementation kNEONImplementation = {
    "neon",
    0,
    {
        {Base64EncodedSize, base64::EncodeWrite},
        {base64::DecodedSize, base64::DecodeWrite},
        {quoted_printable::EncodedSize<Neon, Neon>, quoted_printable::EncodeWrite<Neon, Neon>},
        {quoted_printable::DecodedSize<Neon, Neon>, quoted_printable::DecodeWrite<Neon, Neon>},
        {url_component::EncodedSize<Neon>, url_component::EncodeWrite<Neon, Neon>},
        {url_component::DecodedSize<Neon>, url_component::DecodeWrite<Neon, Neon>},
    }};

} // namespace codecs

#endif
