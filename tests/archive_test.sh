#!/usr/bin/env bash
# One release archive, as a user meets it: its sum, then unpacked, the files
# it must hold and their sums, the README's facts, and velkhost running the
# module inside it (a Linux archive's own velkhost, or the one given). With
# LIPO, the module is universal: velkhost runs the file itself and each of
# its slices, taken out with LIPO.
#
#   archive_test.sh CMAKE ARCHIVE bundled|VELKHOST ["RUNNER"] [LIPO]
set -u
cmake=$1
archive=$2
host=$3
read -ra runner <<<"${4:-}"
lipo=${5:-}
fails=0
check() { # name expected actual
  if [ "$2" == "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: expected [$2] got [$3]"; fails=$((fails + 1)); fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

name=$(basename "$archive")
check "the archive's sum" "$name: OK" "$(cd "$(dirname "$archive")" && sha256sum -c "$name.sha256" 2>&1)"
(cd "$work" && "$cmake" -E tar xf "$archive") || fails=$((fails + 1))
folder=$work/${name%.zip}
folder=${folder%.tar.gz}
case "$name" in
*windows*) module=velkcodecs.dll ;;
*macos*) module=velkcodecs.dylib ;;
*) module=velkcodecs.so ;;
esac
check "one folder named like the archive" "$(basename "$folder")" "$(ls "$work")"
for file in "$module" README.md LICENSE CHANGELOG.md SHA256SUMS; do
  check "holds $file" "yes" "$([ -s "$folder/$file" ] && echo yes)"
done
check "the files' sums" "0" "$(cd "$folder" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1; echo $?)"
version=$(echo "$name" | sed -E 's/^velkcodecs-([0-9.]+)-.*/\1/')
check "README names the version" "yes" "$(grep -q "velkcodecs $version" "$folder/README.md" && echo yes)"
check "README names the plug-in SDK version" "yes" "$(grep -q 'plug-in SDK version 13' "$folder/README.md" && echo yes)"
check "README says where the module goes" "yes" "$(grep -q "Copy \`$module\`" "$folder/README.md" && echo yes)"

if [ "$host" == bundled ]; then
  velkhost=("${runner[@]}" "$folder/velkhost")
else
  velkhost=("$host")
fi
if [ "$module" == velkcodecs.dylib ]; then
  check "README says what quarantine does" "yes" \
    "$(grep -q 'xattr -d com.apple.quarantine' "$folder/README.md" && echo yes)"
fi

modules=("$folder/$module")
if [ -n "$lipo" ]; then
  for arch in $("$lipo" -archs "$folder/$module"); do
    "$lipo" -thin "$arch" "$folder/$module" -output "$work/$arch-$module" || fails=$((fails + 1))
    modules+=("$work/$arch-$module")
  done
  check "the universal module holds both slices" "2" "$((${#modules[@]} - 1))"
fi
for path in "${modules[@]}"; do
  check "velkhost runs $(basename "$path")" "QUJDREVGR0hJSg==" \
    "$(printf ABCDEFGHIJ | "${velkhost[@]}" "$path" EncodeBase64)"
  check "velkhost lists six methods of $(basename "$path")" "6" "$("${velkhost[@]}" "$path" --list | wc -l)"
done
echo "$fails failed"
[ $fails -eq 0 ]
