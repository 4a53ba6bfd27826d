#!/usr/bin/env bash
# Proves that the Windows-loader suite fails a broken DLL: runs every group
# of the Windows test host on it under Wine and passes only when the group
# that must see the fault fails with a FAIL line.
#
#   check_broken_dll.sh MACHINE HOST.exe KIND DLL GROUP MESSAGE [velk_break_dll]
#
# KIND names the broken DLL (a row of tests/broken/variants.cmake), GROUP the
# group that must fail and MESSAGE the text that its FAIL line must hold
# (empty: any). Without velk_break_dll, DLL is the broken build itself; with
# it, DLL is the shipped one, and velk_break_dll makes the broken copy.
set -u
wine=$(cd "$(dirname "$0")/../../tools/wine" && pwd)
machine=$1 host=$2 kind=$3 dll=$4 expected=$5 message=$6 breaker=${7:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-broken.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -n "$breaker" ]; then
  "$breaker" "$dll" "$work/velkcodecs-$kind.dll" "$kind" || exit 1
  dll=$work/velkcodecs-$kind.dll
fi
[ -f "$dll" ] || { echo "check_broken_dll: no $dll"; exit 1; }
failed=() seen=0
for group in image registration cases edges random relocated; do
  "$wine/run_under_wine.sh" "$machine" "$host" "$dll" "$group" >"$work/$group.log" 2>&1
  rc=$?
  [ $rc -eq 77 ] && { cat "$work/$group.log"; exit 77; }
  if [ $rc -ne 0 ] && grep -q '^FAIL' "$work/$group.log"; then
    failed+=("$group")
    echo "$kind: $group fails: $(grep -m 1 '^FAIL' "$work/$group.log")"
    if [ "$group" = "$expected" ] &&
      { [ -z "$message" ] || grep -qF -- "$message" "$work/$group.log"; }; then
      seen=1
    fi
  elif [ $rc -ne 0 ]; then
    echo "$kind: $group exits $rc without a FAIL line:"
    cat "$work/$group.log"
  fi
done
if [ $seen -eq 1 ]; then
  echo "ok: the suite fails the $kind DLL (${failed[*]})"
  exit 0
fi
echo "BROKEN DLL PASSED: the $kind DLL was not failed by the $expected group${message:+ with \"$message\"} (failed: ${failed[*]:-none})"
exit 1
