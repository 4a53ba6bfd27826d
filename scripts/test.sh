#!/usr/bin/env bash
# Builds everything and runs every test: the native workflow (configure,
# build with both Windows DLLs, CTest), then each step in scripts/test_steps/
# in name order. A step that exits 77 was skipped (it says why); the rest
# still run, and the last line names the skipped ones.
#
# Packages: scripts/deps/build.txt and test.txt, and the lists that each step
# names on a line "# deps: NAME ..." (scripts/deps/NAME.txt), all installed
# before anything runs. A step that needs packages of its own adds its list
# there and names it so.
set -euo pipefail
cd "$(dirname "$0")/.."
lists=(build test)
for step in scripts/test_steps/*.sh; do
  [ -e "$step" ] || continue
  read -ra named <<<"$(sed -n 's/^# deps: *//p' "$step" | tr '\n' ' ')"
  lists+=("${named[@]}")
done
bash scripts/install_deps.sh "${lists[@]}"
echo "== build and test: native"
cmake --workflow --preset native
# Which implementations ran, on this processor's own instructions or compiled over
# SIMDe's portable intrinsics, and why any other was skipped: one test of
# the fast-path suite, which runs once per implementation.
echo "== implementations on this processor (the fast-path suite runs each; a skipped one says why)"
build/native/tests/fast_path_test --gtest_filter='Implementations/FastPaths.Base64EveryLineWidth/*' |
  sed -n 's/^\[       OK \] Implementations\/FastPaths\.Base64EveryLineWidth\/\([^ ]*\)_over_SIMDe .*/ran over SIMDe: \1/p
          t
          s/^\[       OK \] Implementations\/FastPaths\.Base64EveryLineWidth\/\([^ ]*\).*/ran on silicon: \1/p
          s/^\(.*which this processor lacks\)$/skipped: \1/p'
skipped=()
for step in scripts/test_steps/*.sh; do
  [ -e "$step" ] || continue
  echo "== test step: $step"
  status=0
  bash "$step" || status=$?
  if [ "$status" -eq 77 ]; then
    skipped+=("$(basename "$step")")
  elif [ "$status" -ne 0 ]; then
    echo "== test step failed: $step (exit status $status)"
    exit "$status"
  fi
done
if [ ${#skipped[@]} -gt 0 ]; then
  echo "== all tests passed but the skipped steps: ${skipped[*]} (the reason is above each)"
else
  echo "== all tests passed"
fi
