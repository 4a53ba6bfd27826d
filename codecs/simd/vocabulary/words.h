// words.h: 32-bit and 64-bit words at any address, for the kernels' stores
// of a few bytes: the compilers make one unaligned move of each, and
// may_alias lets them overlay bytes of any type.
#ifndef VELK_CODECS_SIMD_VOCABULARY_WORDS_H
#define VELK_CODECS_SIMD_VOCABULARY_WORDS_H

#include <stdint.h>

namespace codecs::simd {
namespace {

typedef uint32_t U32Loose __attribute__((aligned(1), may_alias));
typedef uint64_t U64Loose __attribute__((aligned(1), may_alias));

} // namespace
} // namespace codecs::simd

#endif
