#!/usr/bin/env bash
# Links a module's object files with no library at all, in effect: lists
# every symbol that one object needs and no object defines. A freestanding
# module has none, so any that shows up is a call that the compiler emitted
# into a C library (memset, memcpy, a stack probe) or a runtime hook, which a
# DLL with no imports could not resolve. Usage: undefined_symbols_test.sh DIR
# (the objects are DIR's *.obj and *.o files, searched recursively).
set -euo pipefail
dir=$1
nm=$(command -v llvm-nm-14 || command -v llvm-nm) || {
  echo "llvm-nm not found" >&2
  exit 1
}
mapfile -t objects < <(find "$dir" -name '*.obj' -o -name '*.o' | sort)
if [ "${#objects[@]}" -eq 0 ]; then
  echo "no object files in $dir" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$nm" --defined-only -j "${objects[@]}" 2>/dev/null | grep -v ':$' | sort -u >"$work/defined"
"$nm" --undefined-only -j "${objects[@]}" 2>/dev/null | grep -v ':$' | sort -u >"$work/needed"
comm -23 "$work/needed" "$work/defined" | grep -v '^$' >"$work/missing" || true
if [ -s "$work/missing" ]; then
  echo "symbols that no object of $dir defines (a call into a library):"
  cat "$work/missing"
  exit 1
fi
echo "${#objects[@]} objects, every symbol defined among them"
