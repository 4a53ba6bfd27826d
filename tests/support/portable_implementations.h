// portable_implementations.h: the implementations that the suites check against the plain
// passes: every implementation of the list, and the list's AVX-512 implementation compiled
// from its own source over portable intrinsics (portable_implementations.cpp), which
// runs on every x86-64 processor with AVX2 (its quoted-printable encoder is the AVX2
// implementation's), so that its kernels and its vocabulary are proven on
// machines without AVX-512 as well.
#ifndef VELK_TESTS_SUPPORT_PORTABLE_IMPLEMENTATIONS_H
#define VELK_TESTS_SUPPORT_PORTABLE_IMPLEMENTATIONS_H

#include <vector>

#include "codecs/codec.h"

namespace velkpasses {

// kImplementations in its order, then the portable builds, each named
// "<implementation> over SIMDe" and needing of the processor only what the
// passes that it takes from other implementations need.
const std::vector<const codecs::Implementation *> &ImplementationsToTest();

// The implementation of the list that implementation is built from: itself when listed,
// the implementation whose file a portable build compiles otherwise.
const codecs::Implementation &ListedImplementationOf(const codecs::Implementation &implementation);

} // namespace velkpasses

#endif
