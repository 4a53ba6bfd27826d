// fast_paths.cpp: the *Fast functions, each choosing one path per call.
//
// On x86-64 the choice reads one word (cpu.h) and makes one indirect-free
// branch; the processor cannot change under a loaded module, so every call
// of a process takes the same path.
#include "codecs/fast_paths.h"

#include "codecs/base64.h"
#include "codecs/quoted_printable.h"
#include "codecs/url_component.h"

namespace codecs {

// The arguments of each kind of pass, to hand on.
#define VELK_ARGS_Size (in, n, lineWrap)
#define VELK_ARGS_Write (in, n, lineWrap, out, size)

// A pass on the widest path there is.
#if VELK_NEON
#define VELK_DEFINE_FAST(Name, Kind)                                                               \
  VELK_PASS_##Kind(Name##Fast) {                                                                   \
    return Name##NEON VELK_ARGS_##Kind;                                                            \
  }
#elif VELK_X86
#define VELK_DEFINE_FAST(Name, Kind)                                                               \
  VELK_PASS_##Kind(Name##Fast) {                                                                   \
    const uint32_t features = X86Features();                                                       \
    if (features & kX86AVX2)                                                                       \
      return Name##AVX2 VELK_ARGS_##Kind;                                                          \
    if (features & kX86SSSE3)                                                                      \
      return Name##SSSE3 VELK_ARGS_##Kind;                                                         \
    return Name VELK_ARGS_##Kind;                                                                  \
  }
#else
#define VELK_DEFINE_FAST(Name, Kind)                                                               \
  VELK_PASS_##Kind(Name##Fast) {                                                                   \
    return Name VELK_ARGS_##Kind;                                                                  \
  }
#endif

VELK_FAST_PASSES(VELK_DEFINE_FAST)

#undef VELK_DEFINE_FAST
#undef VELK_ARGS_Write
#undef VELK_ARGS_Size

} // namespace codecs
