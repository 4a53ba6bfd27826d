#!/usr/bin/env bash
# Proves that the Windows-loader suite fails a broken DLL: runs every group
# of the Windows test host on it under Wine and passes only when the group
# that must see the fault fails with a FAIL line.
#
#   check_broken_dll.sh MACHINE HOST.exe KIND DLL [velk_break_dll]
#
# KIND import, overrun, keep-lock, keep-build, wrong-tag or bad-handle: DLL is the broken
# build itself. KIND relocation or export-name: DLL is the shipped one, and
# velk_break_dll makes the copy. Where a fault has one check that names it,
# that check's FAIL line must be among the group's.
set -u
here=$(cd "$(dirname "$0")" && pwd)
machine=$1 host=$2 kind=$3 dll=$4 breaker=${5:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-broken.XXXXXX")
trap 'rm -rf "$work"' EXIT
message=
case $kind in
import) expected=image ;;
overrun) expected=cases ;;
keep-lock) expected=cases message="the input's locks and holds do not balance" ;;
keep-build) expected=cases message="a string the module built is still held" ;;
wrong-tag) expected=cases message="the encoder's result is not its built string tagged US-ASCII" ;;
bad-handle) expected=cases message="a host call broke the rules" ;;
relocation) expected=relocated ;;
export-name) expected=registration ;;
*) echo "check_broken_dll: unknown kind $kind"; exit 2 ;;
esac
if [ "$kind" = relocation ] || [ "$kind" = export-name ]; then
  "$breaker" "$dll" "$work/velkcodecs-$kind.dll" "$kind" || exit 1
  dll=$work/velkcodecs-$kind.dll
fi
[ -f "$dll" ] || { echo "check_broken_dll: no $dll"; exit 1; }
failed=() seen=0
for group in image registration cases edges random relocated; do
  "$here/run_under_wine.sh" "$machine" "$host" "$dll" "$group" >"$work/$group.log" 2>&1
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
