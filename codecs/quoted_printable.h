// quoted_printable.h: the quoted-printable transfer encoding of RFC 2045.
//
// The encoder writes the bytes 0x21 to 0x7E as themselves, except "=" and
// ".", which it escapes wherever they stand; a SP or TAB is written as itself
// only when a next byte follows that is neither CR nor LF, so that no line
// ends in whitespace; a CR directly followed by LF passes through as a hard
// line break; every other byte becomes "=" and two uppercase hexadecimal
// digits. Soft line breaks ("=" CR LF) keep every line at 76 characters or
// fewer, CR LF not counted, and never split an escape. Nothing is added at the
// end of the output.
//
// The decoder never fails. It takes "=" CR LF, "=" LF and "=" CR as soft line
// breaks, reads an escape's digits in either case, drops the spaces and tabs
// that stand directly before a CR, an LF or the end of the input, and copies
// every other byte. Decoding the encoder's output gives its input back.
//
// Malformed escapes yield one byte each and consume the "=" and the two bytes
// after it, or the rest of the input when fewer follow:
//   - high digit hexadecimal, low digit not (or absent): the high digit x 16;
//   - high digit not hexadecimal, or absent ("=" as the last byte, "=" SP CR,
//     "=G1"): the byte "=" (0x3D) itself, written whole. The "=" is kept, as
//     the decoder keeps every other byte that does not form valid text.
//
// Both passes of each method walk the input by one shared description of the
// steps, so they cannot disagree. lineWrap is ignored by all four functions.
// Neither pass reads outside the n input bytes, allocates, or keeps state.
#ifndef VELK_CODECS_QUOTED_PRINTABLE_H
#define VELK_CODECS_QUOTED_PRINTABLE_H

#include "codecs/byte_rules.h"
#include "codecs/codec.h"

namespace codecs {

// The encoder's line rules: an escape that would begin at column
// kQPEscapeBreakColumn or later first ends the line with a soft line break
// (so an escape ends by column 70); a literal or escape that brings the
// column past kQPLineFull, to 75 characters or more, ends the line when input
// remains.
constexpr int32_t kQPEscapeBreakColumn = 68;
constexpr int32_t kQPLineFull = 74;

namespace quoted_printable {

// EncodeQuotedPrintable: the size counts 1 per literal, 2 per hard line break
// and 3 per escape or soft line break.
int64_t EncodedSize(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *EncodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out, uint32_t size);
// DecodeQuotedPrintable: the size counts every byte written; it is never more
// than n.
int64_t DecodedSize(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *DecodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out, uint32_t size);

} // namespace quoted_printable

} // namespace codecs

#endif
