// quoted_printable.cpp: the size and write passes of EncodeQuotedPrintable and
// DecodeQuotedPrintable.
//
// Output grammar of the encoder: lines separated by hard line breaks (CR LF,
// passed through from the input) or soft line breaks ("=" CR LF). A line holds
// literals (one byte each) and escapes ("=" and two uppercase hexadecimal
// digits). The column counts the characters since the last line break; an
// escape that would begin at column 68 or more first ends the line with a
// soft break, and after a literal or escape that brings the column to 75 or
// more, a soft break follows when input remains. So a line holds at most 75
// characters before its "=", and an escape never straddles a break.
//
// The decoder copies bytes, turns each escape into one byte, drops soft line
// breaks, and holds each run of spaces and tabs pending until the next byte
// shows whether to write it (from the input, where it still stands) or to
// drop it (before CR, LF and the end of the input).
//
// Each method's steps are written once, as a walker templated on a sink: the
// counting sink makes it the size pass, the writing sink the write pass. The
// walker takes every decision; a sink only counts or stores what it is handed.
#include "codecs/quoted_printable.h"

namespace codecs {

namespace {

// The size pass's sink: counts each byte that it is handed.
struct CountingSink {
  int64_t count = 0;
  void Put(uint8_t) { count += 1; }
  void Put(uint8_t, uint8_t) { count += 2; }
  void Put(uint8_t, uint8_t, uint8_t) { count += 3; }
  void PutRun(const uint8_t *begin, const uint8_t *end) { count += end - begin; }
};

// The write pass's sink: stores each byte that it is handed at pos.
struct WritingSink {
  uint8_t *pos;
  void Put(uint8_t a) { *pos++ = a; }
  void Put(uint8_t a, uint8_t b) {
    pos[0] = a;
    pos[1] = b;
    pos += 2;
  }
  void Put(uint8_t a, uint8_t b, uint8_t c) {
    pos[0] = a;
    pos[1] = b;
    pos[2] = c;
    pos += 3;
  }
  void PutRun(const uint8_t *begin, const uint8_t *end) {
    while (begin != end)
      *pos++ = *begin++;
  }
};

// The encoder's steps over the n bytes at in, handing every output byte to sink.
template <class Sink> inline void EncodeSteps(const uint8_t *in, uint32_t n, Sink &sink) {
  int32_t column = 0;
  uint32_t i = 0;
  while (i < n) {
    const uint8_t c = in[i];
    // in[i + 1] is read only when it exists; an absent byte is neither CR nor LF.
    const bool hasNext = n - i > 1;
    if (IsQuotedPrintableLiteral(c) ||
        ((c == kQPSpace || c == kQPTab) && hasNext && in[i + 1] != kQPCR && in[i + 1] != kQPLF)) {
      // Literal:
      sink.Put(c);
      column += 1;
    } else if (c == kQPCR && hasNext && in[i + 1] == kQPLF) {
      // Hard line break: both bytes, a new line, and no check for a full line.
      sink.Put(kQPCR, kQPLF);
      column = 0;
      i += 2;
      continue;
    } else {
      // Escape, on a new line when it would start too far right:
      if (column >= kQPEscapeBreakColumn) {
        sink.Put(kQPEquals, kQPCR, kQPLF);
        column = 0;
      }
      sink.Put(kQPEquals, static_cast<uint8_t>(kHexDigits[c >> 4]),
               static_cast<uint8_t>(kHexDigits[c & 15]));
      column += 3;
    }
    i += 1;
    // A full line goes on after a soft line break, unless the input ends here.
    if (column > kQPLineFull && i < n) {
      sink.Put(kQPEquals, kQPCR, kQPLF);
      column = 0;
    }
  }
}

// The decoder's steps over the n bytes at in, handing every output byte to sink.
template <class Sink> inline void DecodeSteps(const uint8_t *in, uint32_t n, Sink &sink) {
  const uint8_t *p = in;
  const uint8_t *const end = in + n;
  const uint8_t *run = nullptr; // first byte of the pending run of SP and TAB, or none
  while (p != end) {
    const uint8_t c = *p;
    if (c == kQPEquals) {
      if (run) {
        sink.PutRun(run, p);
        run = nullptr;
      }
      // Only the bytes after the "=" that exist are read.
      const uintptr_t after = static_cast<uintptr_t>(end - p) - 1;
      if (after >= 1 && p[1] == kQPCR) {
        // Soft line break "=" CR LF, or "=" CR alone:
        p += (after >= 2 && p[2] == kQPLF) ? 3 : 2;
        continue;
      }
      if (after >= 1 && p[1] == kQPLF) {
        // Soft line break "=" LF:
        p += 2;
        continue;
      }
      // Escape, short ones included; it takes up to two bytes whatever they are:
      const uint32_t high = after >= 1 ? HexValue(p[1]) : kNoHexDigit;
      const uint32_t low = after >= 2 ? HexValue(p[2]) : kNoHexDigit;
      sink.Put(EscapeValue(kQPEquals, high, low));
      p += after >= 2 ? 3 : 1 + after;
      continue;
    }
    if (c == kQPSpace || c == kQPTab) {
      // Held back until the next byte shows whether the run is kept:
      if (!run)
        run = p;
      ++p;
      continue;
    }
    if (c == kQPCR || c == kQPLF) {
      // Whitespace before a line end is dropped; the CR or LF is copied:
      run = nullptr;
      sink.Put(c);
      ++p;
      continue;
    }
    // Any other byte keeps the run before it and is copied:
    if (run) {
      sink.PutRun(run, p);
      run = nullptr;
    }
    sink.Put(c);
    ++p;
  }
  // A run still pending at the end of the input is dropped.
}

} // namespace

// Runs the encoder's steps, counting.
int64_t quoted_printable::EncodedSize(const uint8_t *in, uint32_t n, int32_t) {
  CountingSink sink;
  EncodeSteps(in, n, sink);
  return sink.count;
}

// Runs the encoder's steps, writing; size is what the size pass counted.
uint8_t *quoted_printable::EncodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out,
                                       uint32_t) {
  WritingSink sink{out};
  EncodeSteps(in, n, sink);
  return sink.pos;
}

// Runs the decoder's steps, counting.
int64_t quoted_printable::DecodedSize(const uint8_t *in, uint32_t n, int32_t) {
  CountingSink sink;
  DecodeSteps(in, n, sink);
  return sink.count;
}

// Runs the decoder's steps, writing; size is what the size pass counted.
uint8_t *quoted_printable::DecodeWrite(const uint8_t *in, uint32_t n, int32_t, uint8_t *out,
                                       uint32_t) {
  WritingSink sink{out};
  DecodeSteps(in, n, sink);
  return sink.pos;
}

} // namespace codecs
