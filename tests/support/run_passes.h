// run_passes.h: a pair of passes run as the frame runs them, for the tests,
// the fuzzers and the benchmarks: the size pass, then the write pass into a
// result of exactly that many bytes.
//
// The input is copied to exactly its n bytes and the result has exactly size
// bytes, filled with a poison byte first: on the heap, where
// AddressSanitizer sees a read or write past either end, or flush against a
// guard page of the shared arenas (guarded_arena.h), where such a slip
// faults with or without a sanitizer. A byte left unwritten shows as the
// poison. The run fails, with a reason, when the size is out of range, the
// write does not end at out + size, or the input was changed.
#ifndef VELK_TESTS_SUPPORT_RUN_PASSES_H
#define VELK_TESTS_SUPPORT_RUN_PASSES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/codec.h"
#include "tests/support/guarded_arena.h"

namespace velkpasses {

struct PassRun {
  bool ok = false;
  int64_t size = 0;
  std::string bytes; // what the write pass wrote
  std::string error; // why the run failed
};

// Where a run's input and result lie.
enum class Where {
  kHeap,        // each in a heap buffer of its exact size
  kBeforeGuard, // each ending where readable memory ends
  kAfterGuard,  // each starting where readable memory starts
};

// Runs passes on input with the result filled with poison beforehand.
inline PassRun RunPasses(const codecs::PassPair &passes, std::string_view input,
                         int32_t lineWrap = 0, uint8_t poison = 0xA5, Where where = Where::kHeap) {
  PassRun run;
  const uint32_t n = static_cast<uint32_t>(input.size());
  const Side side = where == Where::kAfterGuard ? Side::kStart : Side::kEnd;
  std::vector<uint8_t> heapIn, heapOut;
  uint8_t *in = nullptr;
  if (where == Where::kHeap) {
    heapIn.assign(input.begin(), input.end()); // exactly n bytes
    in = heapIn.data();
  } else {
    if (!InputArena().Ok() || !OutputArena().Ok() || n > InputArena().Capacity()) {
      run.error = "no arena for an input of " + std::to_string(n) + " bytes";
      return run;
    }
    in = InputArena().Place(n, side);
    if (n != 0)
      std::memcpy(in, input.data(), n);
  }
  run.size = passes.size(in, n, lineWrap);
  if (run.size < 0 || run.size > codecs::kMaxSize ||
      (where != Where::kHeap && static_cast<size_t>(run.size) > OutputArena().Capacity())) {
    run.error = "size " + std::to_string(run.size) + " out of range";
    return run;
  }
  const size_t size = static_cast<size_t>(run.size);
  uint8_t *out = nullptr;
  if (where == Where::kHeap) {
    heapOut.assign(size, poison);
    out = heapOut.data();
  } else {
    out = OutputArena().Place(size, side);
    std::memset(out, poison, size);
  }
  const uint8_t *end = passes.write(in, n, lineWrap, out, static_cast<uint32_t>(size));
  if (end != out + size) {
    run.error = "write pass ended at out + " + std::to_string(end - out) + ", size pass counted " +
                std::to_string(run.size);
    return run;
  }
  if (n != 0 && std::memcmp(in, input.data(), n) != 0) {
    run.error = "the input was changed";
    return run;
  }
  run.bytes.assign(reinterpret_cast<const char *>(out), size);
  run.ok = true;
  return run;
}

} // namespace velkpasses

#endif
