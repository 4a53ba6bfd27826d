#!/usr/bin/env bash
# Sanitizers and fuzzers: the whole unit suite under AddressSanitizer and UBSan (asan
# preset), the first-call concurrency test under ThreadSanitizer (tsan), and
# each libFuzzer target (fuzz) for a bounded time from its seed corpus (for
# the image readers, the built modules that the fuzz build gathered: from
# build/native when it is there, so run after the native build).
#
# The corpora are copied to a temporary directory, so the repository is not
# written; a crash leaves its input in build/fuzz/artifacts/ and fails the
# step. VELK_FUZZ_SECONDS sets the time per target (30 by default).
# Packages: build.txt and test.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
seconds=${VELK_FUZZ_SECONDS:-30}
export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14

for preset in asan tsan fuzz; do
  echo "== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo "== test: asan (every unit test under AddressSanitizer and UBSan)"
ctest --preset asan
echo "== test: tsan (first calls from 16 threads under ThreadSanitizer)"
ctest --preset tsan

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$root/build/fuzz/artifacts"
mkdir -p "$artifacts"
# Every target that the build made: one per codec, and passes_fuzz.
mapfile -t targets <"$root/build/fuzz/fuzz/targets.txt"
for target in "${targets[@]}"; do
  echo "== fuzz: $target for ${seconds}s"
  mkdir "$work/$target"
  # A committed corpus, or seeds the build gathered (the image readers').
  for seeds in "$root/fuzz/corpus/$target" "$root/build/fuzz/fuzz/seeds/$target"; do
    if [ -d "$seeds" ] && [ -n "$(ls -A "$seeds")" ]; then cp "$seeds/"* "$work/$target/"; fi
  done
  (cd "$work" &&
    "$root/build/fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$artifacts/$target-" "$work/$target" 2>"$work/$target.log") || {
    tail -n 60 "$work/$target.log"
    echo "== fuzz: $target failed; its input is in $artifacts"
    exit 1
  }
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|Done )" "$work/$target.log"
done
