// avx2.cpp: the AVX2 implementation, 32-byte vectors, for x86-64
// processors that report AVX2 (with POPCNT, BMI1 and BMI2).
//
// The only file compiled for AVX2: the kernels of base64_x86.h,
// quoted_printable.h and url_component.h over the Avx2 vocabulary, inside one
// instruction-set region, and the implementation made from them (x86_kernels.h). See each kernel
// for its block sizes and why no load or store leaves the input or the
// result. The file is empty on processors other than x86-64.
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

constinit const Implementation kAVX2Implementation =
    MakeImplementation<simd::X86Kernels<simd::Avx2, simd::Sse>>("avx2", kX86AVX2);

} // namespace codecs

VELK_X86_REGION_END

#endif
