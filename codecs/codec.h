// codec.h: the contract between the method frame and a codec, and the
// Implementation: one pair of passes for every method.
//
// A codec is two passes over the n bytes of the input. The size pass counts
// the exact number of bytes of the result; the write pass fills a buffer of
// exactly that many bytes and returns the end of what it wrote, which is
// always out + size. Neither pass reads outside the n input bytes or writes
// outside the result, and neither allocates or keeps state between calls.
//
// Sizes are counted in 64 bits so that no count can overflow; the frame serves
// only inputs and results below 2^31 bytes (kMaxSize) and builds nothing for a
// count above it. Within that range the 64-bit count is the exact size.
//
// An implementation is plain constant data: a name, what it needs of the
// processor, and the size and write pass of each method. The plain passes
// make one; each instruction set makes another from its vector kernels
// (codecs/simd/), and every implementation gives the same bytes for every
// input. implementations.h lists them.
#ifndef VELK_CODECS_CODEC_H
#define VELK_CODECS_CODEC_H

#include <stdint.h>

#include "codecs/codec_list.h"

namespace codecs {

// The largest input or result, in bytes, that a method serves: sizes are
// signed 32-bit integers toward the host.
constexpr int64_t kMaxSize = 0x7FFFFFFF;

// Size pass: the exact byte count of the result of the n bytes at in.
// lineWrap is read by EncodeBase64 only.
typedef int64_t (*SizePassFn)(const uint8_t *in, uint32_t n, int32_t lineWrap);

// Write pass: fills exactly size bytes at out, size being what the size pass
// counted for the same input, and returns out + size.
typedef uint8_t *(*WritePassFn)(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out,
                                uint32_t size);

// The methods of VELK_CODECS, in the order of registration, each encoder
// followed by its decoder; an index into Implementation::passes.
enum Method : uint32_t {
#define VELK_METHOD_VALUES(Codec, ns) kEncode##Codec, kDecode##Codec,
  VELK_CODECS(VELK_METHOD_VALUES)
#undef VELK_METHOD_VALUES
      kMethodCount
};

// The host-language name of each method: "EncodeBase64", ...
constexpr const char *kMethodNames[] = {
#define VELK_METHOD_NAMES(Codec, ns) "Encode" #Codec, "Decode" #Codec,
    VELK_CODECS(VELK_METHOD_NAMES)
#undef VELK_METHOD_NAMES
};
static_assert(sizeof kMethodNames / sizeof kMethodNames[0] == kMethodCount, "a name per method");

// The two passes of one method.
struct PassPair {
  SizePassFn size;
  WritePassFn write;
};

// One implementation of every method.
struct Implementation {
  const char *name; // "plain", "ssse3", "avx2", "avx512", "neon"
  uint32_t needs;   // the x86 feature bits (cpu.h) that the processor must have
  PassPair passes[kMethodCount];
};

} // namespace codecs

#endif
