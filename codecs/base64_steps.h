// base64_steps.h: the decoder's character-at-a-time steps, shared by the
// plain write pass and by the fast paths for the bytes their vectors leave
// over.
//
// Everything here has internal linkage: each file that includes it, each
// fast-path file compiled for its own instruction set, gets its own copy.
#ifndef VELK_CODECS_BASE64_STEPS_H
#define VELK_CODECS_BASE64_STEPS_H

#include <stdint.h>

#include "codecs/base64.h"

namespace codecs {
namespace {

// The value of the next alphabet character at or after *pos, skipping every
// other byte; the size pass guarantees that one lies before end, and the
// bound only keeps a wrong size from reading past the input.
inline uint32_t NextValue(const uint8_t *&pos, const uint8_t *end) {
  while (pos < end) {
    const uint8_t v = kBase64Decode.value[*pos++];
    if (v != kBase64Invalid)
      return v;
  }
  return 0;
}

// Decodes one quad at *pos one character at a time, stepping over every byte
// outside the alphabet, and writes its three bytes at out.
inline void DecodeQuadByBytes(const uint8_t *&pos, const uint8_t *end, uint8_t *&out) {
  uint32_t bits = NextValue(pos, end) << 18;
  bits |= NextValue(pos, end) << 12;
  bits |= NextValue(pos, end) << 6;
  bits |= NextValue(pos, end);
  out[0] = static_cast<uint8_t>(bits >> 16);
  out[1] = static_cast<uint8_t>(bits >> 8);
  out[2] = static_cast<uint8_t>(bits);
  out += 3;
}

} // namespace
} // namespace codecs

#endif
