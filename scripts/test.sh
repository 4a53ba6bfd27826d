#!/usr/bin/env bash
# Builds everything and runs every test: the native workflow (configure,
# build with both Windows DLLs, CTest), then each step in scripts/test_steps/
# in name order.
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
for step in scripts/test_steps/*.sh; do
  [ -e "$step" ] || continue
  echo "== test step: $step"
  bash "$step"
done
echo "== all tests passed"
