// portable_implementations.cpp: the AVX-512 implementation's own source, codecs/simd/isa/avx512.cpp
// with its vocabulary (x86_avx512.h) and kernels, compiled for the base
// x86-64 instruction set over SIMDe's portable intrinsics
// (portable_intrinsics.h), under a name of its own.
//
// Every header that avx512.cpp includes before its instruction-set region
// is included first, as everywhere, so that the list (implementations.h)
// and every inline function shared with other files are the same here as
// in the module's own files; then x86_intrinsics.h is taken as included (the
// portable intrinsics stand in its place), the region opens on nothing, and
// the implementation's symbol is renamed so that kImplementations keeps the real
// one. The kernels and vocabularies live in unnamed namespaces, so these
// portable copies never meet the real ones at link time.
#include "tests/support/portable_implementations.h"

#include <iterator>

#include "codecs/base64.h"
#include "codecs/byte_rules.h"
#include "codecs/cpu.h"
#include "codecs/implementations.h"
#include "codecs/quoted_printable.h"
#include "codecs/simd/kernels/tables.h"
#include "codecs/url_component.h"

#if VELK_X86

#include "tests/support/portable_intrinsics.h"

#define VELK_CODECS_SIMD_VOCABULARY_X86_INTRINSICS_H
#undef VELK_X86_REGION_BEGIN_AVX512
#define VELK_X86_REGION_BEGIN_AVX512
#undef VELK_X86_REGION_END
#define VELK_X86_REGION_END
#define kAVX512Implementation kAVX512OverSimdeImplementation
#include "codecs/simd/isa/avx512.cpp" // NOLINT(bugprone-suspicious-include)
#undef kAVX512Implementation

#endif

namespace velkpasses {

namespace {

#if VELK_X86
// A portable build's implementation: its passes under its own name, needing of
// the processor only what the passes that it takes from other implementations
// need.
codecs::Implementation Portable(const codecs::Implementation &implementation, const char *name,
                                uint32_t needs) {
  codecs::Implementation portable = implementation;
  portable.name = name;
  portable.needs = needs;
  return portable;
}
#endif

// Each portable build, and the listed implementation whose file it compiles.
struct PortableBuild {
  codecs::Implementation implementation;
  const codecs::Implementation *listed;
};

const std::vector<PortableBuild> &PortableBuilds() {
  static const std::vector<PortableBuild> builds = {
#if VELK_X86
    // Its quoted-printable encoder is the AVX2 implementation's, on silicon.
    {Portable(codecs::kAVX512OverSimdeImplementation, "avx512 over SIMDe",
              codecs::kAVX2Implementation.needs),
     &codecs::kAVX512Implementation},
#endif
  };
  return builds;
}

} // namespace

const std::vector<const codecs::Implementation *> &ImplementationsToTest() {
  static const std::vector<const codecs::Implementation *> implementations = [] {
    std::vector<const codecs::Implementation *> r(std::begin(codecs::kImplementations),
                                                  std::end(codecs::kImplementations));
    for (const PortableBuild &build : PortableBuilds())
      r.push_back(&build.implementation);
    return r;
  }();
  return implementations;
}

const codecs::Implementation &ListedImplementationOf(const codecs::Implementation &implementation) {
  for (const PortableBuild &build : PortableBuilds())
    if (&build.implementation == &implementation)
      return *build.listed;
  return implementation;
}

} // namespace velkpasses
