#!/usr/bin/env bash
# velkhost --loader wine: each kind of method and parameter through the
# Windows test host under Wine, the host and runner named by options or by
# the environment, and its one-line failures.
#
#   wine_loader_cli_test.sh VELKHOST DLL WINDOWS_HOST WINE_RUNNER
set -u
velkhost=$1
dll=$2
host=$3
runner=$4
fails=0
check() { # name expected actual
  if [ "$2" == "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: expected [$2] got [$3]"; fails=$((fails + 1)); fi
}
run() { "$velkhost" --loader wine --windows-host "$host" --wine-runner "$runner" "$dll" "$@"; }
check "EncodeBase64 with the default lineWrap" "QUJDREVGR0hJSg==" "$(printf ABCDEFGHIJ | run EncodeBase64)"
check "EncodeBase64 lineWrap=8" "$(printf 'QUJDREVG\r\nR0hJSg==\r\n' | od -c)" \
  "$(printf ABCDEFGHIJ | run EncodeBase64 lineWrap=8 | od -c)"
check "DecodeBase64 encoding=UTF-8" "ABCDEFGHIJ" "$(printf QUJDREVGR0hJSg== | run DecodeBase64 encoding=UTF-8)"
check "EncodeQuotedPrintable" "caf=C3=A9" "$(printf 'caf\xc3\xa9' | run EncodeQuotedPrintable)"
tmp=$(mktemp -d); printf 'a b' >"$tmp/in"
check "EncodeURLComponent --in FILE" "a%20b" "$(run EncodeURLComponent --in "$tmp/in")"
run DecodeURLComponent "$tmp/in" -o "$tmp/out"
check "DecodeURLComponent FILE -o FILE" "a b" "$(cat "$tmp/out")"
rm -rf "$tmp"
check "the host and runner from the environment" "aGk=" \
  "$(printf hi | VELK_WINDOWS_HOST=$host VELK_WINE_RUNNER=$runner "$velkhost" --loader wine "$dll" EncodeBase64)"
err=$(run EncodeRot13 </dev/null 2>&1 >/dev/null); rc=$?
if [ $rc -ne 0 ] && [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [[ "$err" == *"unknown method"* ]]; then
  echo "ok: unknown method"
else
  echo "FAIL: unknown method: rc=$rc message [$err]"; fails=$((fails + 1))
fi
err=$("$velkhost" --loader dosbox "$dll" EncodeBase64 </dev/null 2>&1 >/dev/null); rc=$?
if [ $rc -eq 2 ] && [[ "$err" == *"dosbox"* ]]; then echo "ok: unknown loader"; else echo "FAIL: unknown loader: rc=$rc [$err]"; fails=$((fails + 1)); fi
echo "$fails failed"
[ $fails -eq 0 ]
