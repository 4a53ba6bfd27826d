#!/usr/bin/env bash
# velkhost on the module: listing, each method on a sample, parameters and
# their defaults, and the one-line failures with a non-zero exit.
set -u
velkhost=$1
module=$2
fails=0
check() { # name expected actual
  if [ "$2" == "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: expected [$2] got [$3]"; fails=$((fails + 1)); fi
}
fails_with() { # name pattern command...
  local name=$1 pattern=$2; shift 2
  local err; err=$("$@" 2>&1 >/dev/null </dev/null); local rc=$?
  if [ $rc -ne 0 ] && [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [[ "$err" == *$pattern* ]]; then
    echo "ok: $name"
  else
    echo "FAIL: $name: rc=$rc message [$err]"; fails=$((fails + 1))
  fi
}

list=$("$velkhost" "$module" --list)
check "--list shows the declarations" "$(printf '%s\n' \
  'EncodeBase64(data As String, lineWrap As Integer = 76) As String' \
  'DecodeBase64(data As String, encoding as TextEncoding = nil) As String' \
  'EncodeQuotedPrintable(data As String) As String' \
  'DecodeQuotedPrintable(data As String, encoding as TextEncoding = nil) As String' \
  'EncodeURLComponent(data As String) As String' \
  'DecodeURLComponent(data As String, encoding as TextEncoding = nil) As String')" "$list"
check "EncodeBase64 with the default lineWrap" "QUJDREVGR0hJSg==" "$(printf ABCDEFGHIJ | "$velkhost" "$module" EncodeBase64)"
check "EncodeBase64 lineWrap=8" "$(printf 'QUJDREVG\r\nR0hJSg==\r\n' | od -c)" \
  "$(printf ABCDEFGHIJ | "$velkhost" "$module" EncodeBase64 lineWrap=8 | od -c)"
check "DecodeBase64 encoding=UTF-8" "ABCDEFGHIJ" "$(printf QUJDREVGR0hJSg== | "$velkhost" "$module" DecodeBase64 encoding=UTF-8)"
tmp=$(mktemp); printf 'a b' > "$tmp"
check "--in FILE" "a%20b" "$("$velkhost" "$module" EncodeURLComponent --in "$tmp")"
rm -f "$tmp"
check "EncodeQuotedPrintable" "caf=C3=A9" "$(printf 'caf\xc3\xa9' | "$velkhost" "$module" EncodeQuotedPrintable)"
check "DecodeURLComponent" "a b" "$(printf 'a%%20b' | "$velkhost" "$module" DecodeURLComponent)"

fails_with "missing module" "no module" "$velkhost" /nonexistent/module.so --list
fails_with "module without VELKPluginMain" "VELKPluginMain" "$velkhost" "$(command -v bash >/dev/null && ldconfig -p | awk '/libm.so.6 /{print $NF; exit}')" --list
fails_with "unknown method" "unknown method" "$velkhost" "$module" EncodeRot13
fails_with "bad integer" "takes an integer" "$velkhost" "$module" EncodeBase64 lineWrap=seventy
fails_with "unknown parameter" "no parameter" "$velkhost" "$module" EncodeBase64 width=4
fails_with "argument without =" "expected name=value" "$velkhost" "$module" EncodeBase64 76
fails_with "no method" "usage" "$velkhost" "$module"

echo "$fails failed"
[ $fails -eq 0 ]
