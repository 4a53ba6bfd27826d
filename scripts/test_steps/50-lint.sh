#!/usr/bin/env bash
# Lint: every C++ file of the repository as .clang-format lays it out, and
# the module's sources (host/, plugin/, codecs/) clean under .clang-tidy,
# compiled for x86-64 and for AArch64 so that each instruction-set file is
# read by the target it is built for. Fails when either finds anything.
# deps: lint
set -euo pipefail
cd "$(dirname "$0")/../.."
format=$(command -v clang-format-14 || command -v clang-format)
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)

echo "== lint: clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 -r "$format" --dry-run -Werror

echo "== lint: clang-tidy on the module's sources"
mapfile -t sources < <(git ls-files 'host/*.cpp' 'plugin/*.cpp' 'codecs/*.cpp' 'codecs/**/*.cpp')
jobs=$(nproc)
status=0
for target in x86_64-linux-gnu aarch64-linux-gnu; do
  printf '%s\n' "${sources[@]}" |
    xargs -r -P "$jobs" -I{} "$tidy" -quiet {} -- --target="$target" -std=c++20 -I. -O2 \
      -fno-exceptions -fno-rtti 2> >(grep -v ' warnings\? generated\.$' >&2) || status=1
done
if [ "$status" -ne 0 ]; then
  echo "== lint: clang-tidy found problems (above)"
  exit 1
fi
echo "== lint: clean"
