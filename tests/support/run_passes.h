// run_passes.h: a pair of passes run as the frame runs them, for the tests
// and the benchmarks: the size pass, then the write pass into a result of
// exactly that many bytes.
//
// The input is copied to a heap buffer of exactly its n bytes and the result
// lives in one of exactly size bytes, filled with a poison byte first, so
// that an over-read or an over-write shows under AddressSanitizer and a
// byte left unwritten shows as the poison. The run fails, with a reason,
// when the size is out of range or the write does not end at out + size.
#ifndef VELK_TESTS_SUPPORT_RUN_PASSES_H
#define VELK_TESTS_SUPPORT_RUN_PASSES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/codec.h"

namespace velkpasses {

struct PassRun {
  bool ok = false;
  int64_t size = 0;
  std::string bytes; // what the write pass wrote
  std::string error; // why the run failed
};

// Runs passes on input with the result filled with poison beforehand.
inline PassRun RunPasses(const codecs::PassPair &passes, std::string_view input,
                         int32_t lineWrap = 0, uint8_t poison = 0xA5) {
  PassRun run;
  const std::vector<uint8_t> in(input.begin(), input.end()); // exactly n bytes
  const uint32_t n = static_cast<uint32_t>(in.size());
  run.size = passes.size(in.data(), n, lineWrap);
  if (run.size < 0 || run.size > codecs::kMaxSize) {
    run.error = "size " + std::to_string(run.size) + " out of range";
    return run;
  }
  std::vector<uint8_t> out(static_cast<size_t>(run.size), poison);
  const uint8_t *end =
      passes.write(in.data(), n, lineWrap, out.data(), static_cast<uint32_t>(run.size));
  if (end != out.data() + run.size) {
    run.error = "write pass ended at out + " + std::to_string(end - out.data()) +
                ", size pass counted " + std::to_string(run.size);
    return run;
  }
  run.bytes.assign(out.begin(), out.end());
  run.ok = true;
  return run;
}

} // namespace velkpasses

#endif
