#!/usr/bin/env bash
# deps: bench
# The benchmarks, as a smoke run only: builds the bench and bench-clang
# presets and runs every benchmark once, briefly, at 64 B and 4 KiB (of the
# clang build the paired rows, as scripts/bench.sh does), then makes the table
# and the plot from that run in a temporary directory. This proves that the
# benchmarks and the report run; no figure is checked, and docs/ is not
# written (scripts/bench.sh makes the real figures).
set -euo pipefail
cd "$(dirname "$0")/../.."
echo "== build: bench"
cmake --preset bench >/dev/null
cmake --build --preset bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== build: bench-clang"
cmake --preset bench-clang >/dev/null
cmake --build --preset bench-clang
echo "== smoke run: benchmarks at 64 B and 4 KiB, and the paired rows of both builds"
build/bench/bench/codec_bench --benchmark_filter='/(64B|4KiB)$' --benchmark_min_time=0.002 \
  --benchmark_out="$work/results.json" --benchmark_out_format=json >/dev/null
for tree in bench bench-clang; do
  build/$tree/bench/codec_bench --benchmark_filter=':.*/(64B|4KiB)/' --benchmark_min_time=0.002 \
    --benchmark_repetitions=2 --benchmark_out="$work/$tree-pairs.json" \
    --benchmark_out_format=json >/dev/null
done
/usr/bin/python3 bench/report.py "$work/results.json" "$work/benchmarks.md" "$work/benchmarks.png" \
  "$work/bench-pairs.json" "$work/bench-clang-pairs.json"
echo "== smoke run: the benchmarks and the report ran"
