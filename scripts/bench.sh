#!/usr/bin/env bash
# Builds the bench preset, runs every benchmark (the six methods, their fast
# and plain passes, the peers and memcpy, at 64 B, 4 KiB, 1 MiB, 16 MiB and
# 64 MiB) and writes the table docs/benchmarks.md and the plot
# docs/benchmarks.png.
#
# Repetitions are interleaved at random, so that a change of clock speed
# during the run falls on every benchmark alike, and medians are reported.
# VELK_BENCH_REPETITIONS and VELK_BENCH_MIN_TIME (seconds per repetition)
# trade time for steadier figures; further arguments go to the benchmark
# program (for example --benchmark_filter=Base64). The run is pinned to one
# processor when taskset is there: VELK_BENCH_CPU, or else processor 2.
#
# Then the paired rows, which time each implementation against the one
# before it in turn (".../avx512:avx2/..."), run on their own with
# VELK_BENCH_PAIR_REPETITIONS (11) repetitions, since they decide a
# difference of a few per cent: in this build and in the bench-clang preset,
# built by clang 14 at -O2 as the x64 DLL is, for the table's clang rows;
# VELK_BENCH_CLANG=0 leaves the clang build out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh build bench
cmake --preset bench >/dev/null
cmake --build --preset bench
results=build/bench/results.json
repetitions=${VELK_BENCH_REPETITIONS:-5}
pair_repetitions=${VELK_BENCH_PAIR_REPETITIONS:-11}
min_time=${VELK_BENCH_MIN_TIME:-0.1}
pin=()
context="repetitions=$repetitions,pair_repetitions=$pair_repetitions,min_time=$min_time"
if command -v taskset >/dev/null; then
  cpu=${VELK_BENCH_CPU:-$(($(nproc) > 2 ? 2 : 0))}
  pin=(taskset -c "$cpu")
  context+=",pinned_cpu=$cpu"
fi
run() { # benchmark program, results file, repetitions, arguments...
  local program=$1 out=$2 count=$3
  shift 3
  "${pin[@]}" "$program" \
    --benchmark_repetitions="$count" \
    --benchmark_min_time="$min_time" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true \
    --benchmark_context="$context" \
    --benchmark_out="$out" --benchmark_out_format=json "$@"
}
run build/bench/bench/codec_bench "$results" "$repetitions" --benchmark_filter=-: "$@"
pairs=(build/bench/pairs.json)
run build/bench/bench/codec_bench "${pairs[0]}" "$pair_repetitions" --benchmark_filter=:
if [ "${VELK_BENCH_CLANG:-1}" != 0 ]; then
  cmake --preset bench-clang >/dev/null
  cmake --build --preset bench-clang
  pairs+=(build/bench-clang/pairs.json)
  run build/bench-clang/bench/codec_bench "${pairs[1]}" "$pair_repetitions" --benchmark_filter=:
fi
mkdir -p docs
# Debian's python3, which has python3-matplotlib.
/usr/bin/python3 bench/report.py "$results" docs/benchmarks.md docs/benchmarks.png "${pairs[@]}"
echo "== wrote docs/benchmarks.md and docs/benchmarks.png"
