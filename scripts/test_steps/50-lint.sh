#!/usr/bin/env bash
# Lint: every C++ file of the repository as .clang-format lays it out, the
# module's sources (host/, plugin/, codecs/) clean under .clang-tidy,
# compiled for x86-64 and for AArch64 so that each instruction-set file is
# read by the target it is built for, and the sources of tests/ and tools/
# clean under theirs (tests/.clang-tidy, tools/.clang-tidy), with the flags
# of the builds that compile them (build/native, and build/native/windows-x64 for
# the Windows test host). Fails when any finds anything.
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

echo "== lint: clang-tidy on tests/ and tools/"
files_of() { # build directory, path pattern
  python3 - "$1/compile_commands.json" "$2" <<'PY'
import json, re, sys
entries = json.load(open(sys.argv[1]))
files = sorted({e["file"] for e in entries if re.search(sys.argv[2], e["file"])})
print("\n".join(files))
PY
}
for build in build/native build/native/windows-x64; do
  [ -f "$build/compile_commands.json" ] || {
    echo "== lint: $build/compile_commands.json missing: build the native preset first"
    exit 1
  }
done
{
  files_of build/native '/(tests|tools)/' | sed 's|^|build/native |'
  files_of build/native/windows-x64 '/tools/windows_host/' | sed 's|^|build/native/windows-x64 |'
} | xargs -r -P 8 -L 1 sh -c '"$0" -quiet -p "$1" "$2"' "$tidy" \
  2> >(grep -v ' warnings\? generated\.$' >&2) || status=1

if [ "$status" -ne 0 ]; then
  echo "== lint: clang-tidy found problems (above)"
  exit 1
fi
echo "== lint: clean"
