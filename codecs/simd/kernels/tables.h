// tables.h: every table that the vector kernels read, each defined once for
// the whole image in tables.cpp.
//
// The tables are computed by the compiler from the byte rules
// (byte_rules.h) and checked against them there; they are constant data with
// external linkage, so the kernels of every instruction set in the image
// share one copy. tables.cpp is compiled for no instruction set of its own:
// it holds data only.
//
// Sets of bytes that a kernel tests with two 16-entry lookups (NibbleClass):
// a set is split by the high nibble into 16 rows, each a set of low
// nibbles. Rows with the same low-nibble set share one bit: high[h] holds
// the bit of row h and low[l] the bits of every row that holds l, so a byte
// b is in the set exactly when high[b >> 4] & low[b & 15] is not 0. None of
// the sets holds a byte 0x80 or above, so the x86 kernels may index the low
// table by the whole byte: a byte with its top bit set looks up 0.
#ifndef VELK_CODECS_SIMD_KERNELS_TABLES_H
#define VELK_CODECS_SIMD_KERNELS_TABLES_H

#include <stdint.h>

#include "codecs/cpu.h"

namespace codecs::simd {

struct NibbleClass {
  alignas(16) uint8_t high[16];
  alignas(16) uint8_t low[16];
};

// Base64: the 64 alphabet characters.
extern const NibbleClass kBase64AlphabetClass;
// URL components: the 65 literal bytes.
extern const NibbleClass kURLLiteralClass;
// Quoted-printable: the bytes always written as themselves.
extern const NibbleClass kQuotedPrintableLiteralClass;

// 32 bytes 0xFF, then 32 bytes 0: a vector loaded from 32 - k has its first
// k bytes set.
extern const uint8_t kLeadingOnes[64];

// The value of each hexadecimal digit times 16, indexed by the digit's value.
extern const uint8_t kTimes16[16];

// Base64 encoding: what to add to a 6-bit value to get its character, by
// the lookup index of the value: 0 for 0..25, 1 for 26..51, 2..13 for 52..63.
extern const uint8_t kBase64EncodeShift[16];

// Base64 decoding: what to add to an alphabet character to get its value,
// by its high nibble, less one for "/" (which shares its nibble with "+").
extern const uint8_t kBase64DecodeShift[16];

// Encoding 8 bytes by one lookup in a 32-byte table: bytes 0..7 hold each
// input byte or, where it is escaped, the escape character; bytes 8..15 the
// high digits and the second table's bytes 0..7 the low digits. The entry
// for a mask of the escaped bytes lists where each output byte comes from,
// 24 at most; its byte 31 is the output's length (its place in the second
// vector of indices only picks a byte past that length). A byte of the
// second table is named by kExpandSecondTable plus its place, as the
// image's table lookup takes it (x86: the top bit; NEON: 16 on).
struct ExpandTable {
  alignas(16) uint8_t index[256][32];
};
#if VELK_NEON
constexpr uint8_t kExpandSecondTable = 16;
#else
constexpr uint8_t kExpandSecondTable = 0x80;
#endif
extern const ExpandTable kExpand;

// Keeping some of 8 bytes by one lookup: the entry for a mask of the bytes
// to keep lists their places in order; its byte 15 is how many there are.
struct CompactTable {
  alignas(16) uint8_t index[256][16];
};
extern const CompactTable kCompact;

#if VELK_X86
// Base64, x86: where SpreadGroups takes each byte from (each group of three
// spread to one 32-bit word, its bytes 1, 0, 2, 1 from low to high).
extern const uint8_t kEncodeSpread[16];
// The same for a 32-byte load that starts 4 bytes early: the low half's
// indices 4 higher (the low half alone serves a 16-byte load that starts 4
// bytes early).
extern const uint8_t kEncodeSpreadAfterFour[32];
// Where PackTriples takes each byte from: the 3 bytes in the low end of each
// 32-bit word, in order, then 4 bytes 0.
extern const uint8_t kTripleOrder[16];
// Which 32-bit words of PackTriples's halves make the 24 bytes, in AVX2.
extern const int32_t kTripleWords[8];

// Base64 by whole-vector byte permutes (AVX-512 VBMI), 64 bytes each:
// where the encoder takes each byte of its 48 input bytes from, each group
// of three spread to one 32-bit word as for kEncodeSpread; where the decoder
// takes each of its 48 output bytes from, the 3 bytes in the low end of each
// 32-bit word, in order (the last 16 are never kept); and the value of each
// byte below 0x80, with its top bit set for every byte outside the alphabet.
struct PermuteTable {
  alignas(64) uint8_t index[64];
};
struct ValueTable {
  alignas(64) uint8_t value[128];
};
extern const PermuteTable kBase64SpreadAll;
// Groups 16 to 18 (bytes 48 to 56, a line of 76 characters' last 12) in
// words 0 to 2.
extern const PermuteTable kBase64SpreadLine76End;
extern const PermuteTable kBase64PackAll;
// The 57 bytes of a line of 76 characters from the words of its first 64
// characters (indices below 64) and of its last 64 (from 64 on, the
// second block starting 12 characters, 9 bytes, in).
extern const PermuteTable kBase64PackLine76;
// The 192 bytes of four blocks as three full vectors: vector j from the
// words of blocks j (indices below 64) and j + 1 (from 64 on).
extern const PermuteTable kBase64PackFour[3];
extern const ValueTable kBase64ValueAll;

// The escaping codecs by byte compression (AVX-512 VBMI2). Spreading 16
// input bytes to the 48 places of their longest encoded form, three a byte:
// place 3j takes byte j of the first of two tables, 3j + 1 byte j of the
// second (64 on), 3j + 2 byte j of a third lookup by the same index; 16 is
// added for each further group of 16 bytes, and the last 16 places are
// never kept. The uppercase digits four times over, for a lookup by a
// byte's low 6 bits. The value of each byte below 0x80 as a hexadecimal
// digit of either case, 0x80 for any other. 0x80 for each byte below 0x80
// that the URL component encoder escapes, 0 for its literals.
extern const PermuteTable kEscapeSpreadAll;
extern const PermuteTable kHexDigitsAll;
extern const ValueTable kHexValueAll;
extern const ValueTable kURLEscapedAll;
#endif

#if VELK_NEON
// The weight of each byte of a half in Bits: 1, 2, 4, ... 128, twice.
extern const uint8_t kBitWeights[16];
#endif

} // namespace codecs::simd

#endif
