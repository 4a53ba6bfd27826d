// base64_layout.h: the scalar helpers that the Base64 fast paths of every
// instruction set share.
//
// The decoder's write pass may skip classifying characters when the text
// has exactly the layout that the encoder writes: the characters, "=" to a
// whole group, CR LF after each full line. The size pass counted at least as
// many alphabet characters before the first "=" as the write pass takes, so
// when every byte outside the characters' places is what the layout says (a
// CR, an LF or an "="), the characters' places can hold nothing but alphabet
// characters: there is no other place for them. MatchEncoderLayout checks
// the length, the padding and the first line break; LayoutBreaksFrom checks
// the rest of the line breaks, which the loops check line by line as well.
//
// Everything here has internal linkage: each fast-path file gets its own
// copy, compiled for its own instruction set.
#ifndef VELK_CODECS_BASE64_LAYOUT_H
#define VELK_CODECS_BASE64_LAYOUT_H

#include <stdint.h>

#include "codecs/base64.h"
#include "codecs/base64_steps.h"

namespace codecs {
namespace {

// The decode table's rule, for the bytes that the vectors leave over.
inline bool InAlphabet(uint8_t c) {
  return kBase64Decode.value[c] != kBase64Invalid;
}

// The longest first line that the decoder looks at for a line break.
constexpr uint32_t kLongestLine = 4096;

// Where the encoder's own text for a result of size bytes keeps its
// characters: count alphabet characters (as many as the write pass takes),
// then "=" to a whole group, in lines of width characters with CR LF after
// each full line (width 0: no line breaks); n bytes in all.
struct EncoderLayout {
  uint32_t count;
  uint32_t width;
};

// The byte offset of character j in the layout.
inline uint64_t LayoutOffset(const EncoderLayout &layout, uint64_t j) {
  return layout.width == 0 ? j : j + 2 * (j / layout.width);
}

// Whether the n bytes at in have the bytes of the encoder's own layout for a
// result of size bytes everywhere but at the characters: the right length,
// "=" where the padding goes and, for lines of at least minWidth characters,
// CR LF at the first line's end. The line breaks further on are checked as
// the lines are decoded.
//
// When the bytes outside the characters are what the layout says, the
// characters are all alphabet characters: the size pass counted at least
// count of them before the first "=", and there is no other place for them.
inline bool MatchEncoderLayout(const uint8_t *in, uint32_t n, uint32_t size, uint32_t minWidth,
                               EncoderLayout *layout) {
  const uint32_t rest = size % 3;
  const uint64_t count = uint64_t{size} / 3 * 4 + (rest != 0 ? rest + 1 : 0);
  const uint64_t groups = (count + 3) / 4 * 4;
  layout->count = static_cast<uint32_t>(count);
  layout->width = 0;
  if (n != groups) {
    // Line breaks: the first CR gives the width.
    uint32_t width = 0;
    const uint32_t look = n < kLongestLine ? n : kLongestLine;
    while (width < look && in[width] != '\r')
      ++width;
    if (width == look || width < minWidth || width % 4 != 0 || width + 1 >= n ||
        in[width + 1] != '\n')
      return false;
    if (n != groups + 2 * (groups / width))
      return false;
    layout->width = width;
  }
  for (uint64_t j = count; j < groups; ++j)
    if (in[LayoutOffset(*layout, j)] != '=')
      return false;
  return true;
}

// Whether every line break of the layout from the line at p on (p at a
// line's start) is CR LF.
inline bool LayoutBreaksFrom(const EncoderLayout &layout, const uint8_t *in, const uint8_t *p) {
  const uint64_t width = layout.width;
  if (width == 0)
    return true;
  const uint64_t lines = (uint64_t{layout.count} + 3) / 4 * 4 / width;
  for (uint64_t k = static_cast<uint64_t>(p - in) / (width + 2) + 1; k <= lines; ++k) {
    const uint8_t *at = in + k * (width + 2) - 2;
    if (at[0] != '\r' || at[1] != '\n')
      return false;
  }
  return true;
}

} // namespace
} // namespace codecs

#endif
