#!/usr/bin/env bash
# velkhost on one build of the module: listing, each method on a sample, the
# ways to give input and output, parameters and their defaults, help and
# version. No run leaves anything in the temporary directory.
#
#   velkhost_test.sh "VELKHOST COMMAND" MODULE
set -u
read -ra velkhost <<<"$1"
module=$2
fails=0
check() { # name expected actual
  if [ "$2" == "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: expected [$2] got [$3]"; fails=$((fails + 1)); fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
vh() { "${velkhost[@]}" "$@"; }

check "--list shows the declarations" "$(printf '%s\n' \
  'EncodeBase64(data As String, lineWrap As Integer = 76) As String' \
  'DecodeBase64(data As String, encoding as TextEncoding = nil) As String' \
  'EncodeQuotedPrintable(data As String) As String' \
  'DecodeQuotedPrintable(data As String, encoding as TextEncoding = nil) As String' \
  'EncodeURLComponent(data As String) As String' \
  'DecodeURLComponent(data As String, encoding as TextEncoding = nil) As String')" "$(vh "$module" --list)"
check "EncodeBase64 with the default lineWrap" "QUJDREVGR0hJSg==" "$(printf ABCDEFGHIJ | vh "$module" EncodeBase64)"
check "EncodeBase64 lineWrap=8" "$(printf 'QUJDREVG\r\nR0hJSg==\r\n' | od -c)" \
  "$(printf ABCDEFGHIJ | vh "$module" EncodeBase64 lineWrap=8 | od -c)"
check "integers are decimal: lineWrap=012 is twelve" "$(printf 'QUJDREVGR0hJ\r\nSg==' | od -c)" \
  "$(printf ABCDEFGHIJ | vh "$module" EncodeBase64 lineWrap=012 | od -c)"
check "DecodeBase64 encoding=UTF-8" "ABCDEFGHIJ" "$(printf QUJDREVGR0hJSg== | vh "$module" DecodeBase64 encoding=UTF-8)"
check "EncodeQuotedPrintable" "caf=C3=A9" "$(printf 'caf\xc3\xa9' | vh "$module" EncodeQuotedPrintable)"
check "DecodeURLComponent" "a b" "$(printf 'a%%20b' | vh "$module" DecodeURLComponent)"

printf 'a b' >"$work/in"
check "FILE argument" "a%20b" "$(vh "$module" EncodeURLComponent "$work/in")"
check "- for standard input" "a%20b" "$(vh "$module" EncodeURLComponent - <"$work/in")"
check "--in FILE" "a%20b" "$(vh "$module" EncodeURLComponent --in "$work/in")"
check "--in=FILE" "a%20b" "$(vh "$module" EncodeURLComponent --in="$work/in")"
check "--in -" "a%20b" "$(vh "$module" EncodeURLComponent --in - <"$work/in")"
check "options before the method" "a%20b" "$(vh --in "$work/in" "$module" EncodeURLComponent)"
vh "$module" EncodeURLComponent "$work/in" -o "$work/out"
check "-o FILE" "a%20b" "$(cat "$work/out")"
vh "$module" EncodeURLComponent "$work/in" --out="$work/out2"
check "--out=FILE" "a%20b" "$(cat "$work/out2")"
check "an empty input" "" "$(vh "$module" EncodeBase64 </dev/null)"

help=$(vh "$module" --help 2>"$work/help.err"); rc=$?
check "--help exits 0, on standard output only" "0 0" "$rc $(wc -c <"$work/help.err")"
for declaration in 'EncodeBase64(data As String, lineWrap As Integer = 76) As String' \
  'DecodeURLComponent(data As String, encoding as TextEncoding = nil) As String' 'Exit status'; do
  check "--help names $declaration" "yes" "$([[ "$help" == *"$declaration"* ]] && echo yes)"
done
check "--version" "velkhost (velkcodecs) " "$(vh --version | sed 's/[0-9][0-9.]*$//')"

check "nothing left in the temporary directory" "" "$(ls -A "$TMPDIR")"
echo "$fails failed"
[ $fails -eq 0 ]
