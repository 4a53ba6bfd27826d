// inputs.h: the benchmark inputs, made from seeds so that every run measures
// the same bytes.
//
// Four kinds of data: random bytes; English-like text (words, spaces and
// punctuation, CR LF every 70 or so characters) in plain ASCII, and the same
// with about 3% bytes of 0x80 and above from accented letters in UTF-8;
// query-like text (mostly letters and
// digits with spaces, URL punctuation and some UTF-8). The decoders' inputs
// are this module's own encodings of them, made by the plain passes.
#ifndef VELK_BENCH_INPUTS_H
#define VELK_BENCH_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace velkbench {

enum class DataKind { kRandom, kEnglish, kEnglish8Bit, kQuery };

// n bytes of data of the kind, the same for the same seed.
std::string MakeData(DataKind kind, size_t n, uint32_t seed);

// The name of a kind in benchmark names.
const char *DataKindName(DataKind kind);

} // namespace velkbench

#endif
