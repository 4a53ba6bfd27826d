// portable_records.h: the records that the suites check against the plain
// passes: every record of the list, and the list's AVX-512 record compiled
// from its own source over portable intrinsics (portable_records.cpp), which
// runs on every x86-64 processor, so that its kernels and its vocabulary
// are proven on machines without AVX-512 as well.
#ifndef VELK_TESTS_SUPPORT_PORTABLE_RECORDS_H
#define VELK_TESTS_SUPPORT_PORTABLE_RECORDS_H

#include <vector>

#include "codecs/codec.h"

namespace velkpasses {

// kImplementations in its order, then the portable builds, each named
// "<record> over SIMDe" and needing nothing of the processor.
const std::vector<const codecs::Implementation *> &RecordsToTest();

// The record of the list that record is built from: itself when listed,
// the record whose file a portable build compiles otherwise.
const codecs::Implementation &ListedRecordOf(const codecs::Implementation &record);

} // namespace velkpasses

#endif
