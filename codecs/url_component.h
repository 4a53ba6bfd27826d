// url_component.h: percent-encoding of one URL component (RFC 3986, 2.1).
//
// The encoder keeps the 65 literal bytes "A"-"Z", "a"-"z", "0"-"9", "-", "."
// and "_" and writes every other byte, each by itself, as "%" and two
// uppercase hexadecimal digits; "~" is no literal byte and becomes "%7E". The
// decoder copies every byte except an escape: a "%" with at least two bytes
// after it takes those two bytes whatever they are and yields one byte, which
// is never looked at again ("%2541" gives "%41"). "+" stays "+". Neither
// direction fails, and lineWrap is ignored by all four passes.
//
// Value of an escape "%" H L: 16 * H + L when both are hexadecimal digits
// (either case); 16 * H when only H is one (the low digit adds nothing, so
// "%3G" gives "0"). Two cases that the format leaves open are fixed here:
//  - High digit no hexadecimal digit ("%G4", "%%41"): the escape still takes
//    its three bytes and yields the byte "%" (0x25) itself, so "%G4" gives
//    "%" and "%%41" gives "%1".
//  - Short escape, a "%" with fewer than two bytes after it (the input ends
//    in "%" or "%x"): it is no escape; the "%" and what follows are copied
//    unchanged, so nothing is lost ("a%" gives "a%", "%4" gives "%4", "%%"
//    at the end gives "%%"). No byte past the n input bytes is read.
//
// The encoder's literal table is constant data; nothing is kept between calls
// and nothing is written that calls could share.
#ifndef VELK_CODECS_URL_COMPONENT_H
#define VELK_CODECS_URL_COMPONENT_H

#include "codecs/codec.h"

namespace codecs::url_component {

// EncodeURLComponent: n plus 2 for every byte that is not a literal byte.
int64_t EncodedSize(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *EncodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out, uint32_t size);
// DecodeURLComponent: n less 2 for every escape; never above n.
int64_t DecodedSize(const uint8_t *in, uint32_t n, int32_t lineWrap);
uint8_t *DecodeWrite(const uint8_t *in, uint32_t n, int32_t lineWrap, uint8_t *out, uint32_t size);

} // namespace codecs::url_component

#endif
