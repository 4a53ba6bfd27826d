#!/usr/bin/env bash
# Proves that the checks fail a broken macOS dylib: takes the broken build
# (import) or makes the broken copy of the arm64 slice with break_dylib, runs
# the check that must catch it and passes only when that check fails; and
# velkhost must not run it: it refuses to load it with one line, or (the
# unmoved pointer, which only running shows) fails with exit status 1.
#
#   macos_broken_dylib_test.sh KIND DYLIB IMPORT_DYLIB break_dylib macho_header_test \
#                              module_test velkhost ARCH:VERSION
#
# KIND          the check that must fail                  velkhost's refusal
# import        header: NoDependentLibraries              loads /usr/lib/libSystem.B.dylib
# signature     header: SignatureMatchesFile              code signature is invalid
# export-name   header: ExportsOnlyVELKPluginMainIntoCode exports no VELKPluginMain
# rebase        the module suite, emulated                (a call that uses the pointer faults)
set -u
kind=$1 dylib=$2 import=$3 breaker=$4 header=$5 suite=$6 velkhost=$7 slices=$8
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-broken-dylib.XXXXXX")
trap 'rm -rf "$work"' EXIT
case $kind in
import) filter=NoDependentLibraries refusal="loads /usr/lib/libSystem.B.dylib" ;;
signature) filter=SignatureMatchesFile refusal="code signature is invalid" ;;
export-name) filter=ExportsOnlyVELKPluginMainIntoCode refusal="exports no VELKPluginMain" ;;
rebase) filter="" refusal="" ;;
*) echo "macos_broken_dylib_test: unknown kind $kind"; exit 2 ;;
esac
if [ "$kind" = import ]; then
  subject=$import
else
  subject=$work/velkcodecs-$kind.dylib
  "$breaker" "$dylib" "$subject" "$kind" || exit 1
fi
[ -f "$subject" ] || { echo "macos_broken_dylib_test: no $subject"; exit 1; }
fails=0

if [ -n "$filter" ]; then
  VELK_DYLIB=$subject VELK_DYLIB_SLICES=$slices "$header" --gtest_filter="MachOHeaderTest.$filter" \
    >"$work/check.log" 2>&1
  rc=$?
  if [ $rc -ne 0 ] && grep -q "^\[  FAILED  \] MachOHeaderTest.$filter" "$work/check.log"; then
    echo "ok: the header test $filter fails the $kind dylib"
  else
    echo "BROKEN DYLIB PASSED: the header test $filter did not fail the $kind dylib (exit $rc)"
    cat "$work/check.log"
    fails=$((fails + 1))
  fi
else
  VELK_MODULE=$subject "$suite" >"$work/check.log" 2>&1
  rc=$?
  failed=$(grep -c '^\[  FAILED  \] .*(' "$work/check.log")
  if [ $rc -ne 0 ] && [ "$failed" -gt 0 ]; then
    echo "ok: the module suite fails the $kind dylib ($failed tests), for example:"
    grep -m 1 '^\[  FAILED  \]' "$work/check.log"
  else
    echo "BROKEN DYLIB PASSED: the module suite did not fail the $kind dylib (exit $rc)"
    tail -20 "$work/check.log"
    fails=$((fails + 1))
  fi
fi

# The unmoved pointer fails the call that uses it: each method is called
# once, and at least one call must fail in one line with exit status 1, none
# in another way. A refused dylib fails every call alike.
methods=(EncodeBase64)
[ "$kind" = rebase ] && methods=(EncodeBase64 DecodeBase64 EncodeQuotedPrintable
  DecodeQuotedPrintable EncodeURLComponent DecodeURLComponent)
failedCalls=0
for method in "${methods[@]}"; do
  out=$(printf hello | "$velkhost" "$subject" "$method" 2>&1)
  rc=$?
  lines=$(printf '%s\n' "$out" | wc -l)
  if [ $rc -eq 0 ] && [ "$kind" = rebase ]; then
    continue
  fi
  if [ $rc -ne 1 ] || [ "$lines" -ne 1 ] || [[ "$out" != *"$refusal"* ]]; then
    echo "FAIL: velkhost $method on the $kind dylib: expected exit 1 and one line with [$refusal], got exit $rc: $out"
    fails=$((fails + 1))
  else
    echo "ok: velkhost $method fails the $kind dylib: $out"
    failedCalls=$((failedCalls + 1))
  fi
done
if [ $failedCalls -eq 0 ]; then
  echo "FAIL: velkhost ran every method of the $kind dylib"
  fails=$((fails + 1))
fi
[ $fails -eq 0 ]
