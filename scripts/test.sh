#!/usr/bin/env bash
# Builds everything and runs every test: the native suite through CTest,
# then each step in scripts/test_steps/ in name order.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build_presets.sh
echo "== test: native"
ctest --preset native -j "$(nproc)"
for step in scripts/test_steps/*.sh; do
  [ -e "$step" ] || continue
  echo "== test step: $step"
  bash "$step"
done
echo "== all tests passed"
