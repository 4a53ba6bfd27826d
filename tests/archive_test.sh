#!/usr/bin/env bash
# One release archive, as a user meets it: its sum, then unpacked, the files
# it must hold and their sums, the README's facts, and velkhost running the
# module inside it (a Linux archive's own velkhost, or the one given). Then
# its symbols archive beside it: each binary is stripped and names the debug
# file there (an ELF file by its GNU debug link and build ID, the DLL its
# PDB by name and GUID, the dylib its dSYM by the LC_UUID of each slice).
# A universal dylib runs as the file itself and as each of its slices, taken
# out with llvm-lipo.
#
#   archive_test.sh CMAKE ARCHIVE bundled|VELKHOST ["RUNNER"]
set -u
cmake=$1
archive=$2
host=$3
read -ra runner <<<"${4:-}"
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
modules=("$folder/$module")
if [ "$module" == velkcodecs.dylib ]; then
  check "README says what quarantine does" "yes" \
    "$(grep -q 'xattr -d com.apple.quarantine' "$folder/README.md" && echo yes)"
  for arch in $(llvm-lipo-16 -archs "$folder/$module"); do
    llvm-lipo-16 -thin "$arch" "$folder/$module" -output "$work/$arch-$module" || fails=$((fails + 1))
    modules+=("$work/$arch-$module")
  done
  check "the universal module holds both slices" "2" "$((${#modules[@]} - 1))"
fi
for path in "${modules[@]}"; do
  check "velkhost runs $(basename "$path")" "QUJDREVGR0hJSg==" \
    "$(printf ABCDEFGHIJ | "${velkhost[@]}" "$path" EncodeBase64)"
  check "velkhost lists six methods of $(basename "$path")" "6" "$("${velkhost[@]}" "$path" --list | wc -l)"
done
# The README's examples that give their result ("    printf 'X' | velkhost ...   # RESULT"),
# run in the unpacked folder.
examples=0
while IFS= read -r line; do
  command=${line%%#*}
  command=${command/.\/velkhost /velkhost }
  command=${command/velkhost /${velkhost[*]} }
  check "the README's example: ${line## }" "${line##*# }" "$(cd "$folder" && bash -c "$command" 2>&1)"
  examples=$((examples + 1))
done < <(grep -E "^    printf '[^']*' \| (\./)?velkhost [^#]*# " "$folder/README.md")
check "the README has examples to run" "yes" "$([ "$examples" -gt 0 ] && echo yes)"
case "$module" in
velkcodecs.dll)
  # Windows has no sha256sum: the README checks the sums with what it has.
  check "README checks the sums with Get-FileHash and certutil" "yes" \
    "$(grep -q 'Get-FileHash' "$folder/README.md" && grep -q 'certutil -hashfile' "$folder/README.md" && echo yes)"
  check "README names no sha256sum" "no" "$(grep -q 'sha256sum' "$folder/README.md" && echo yes || echo no)"
  ;;
*) check "README checks the sums" "yes" "$(grep -qE '(sha256sum|shasum -a 256) -c SHA256SUMS' "$folder/README.md" && echo yes)" ;;
esac
check "README says the module is 64-bit only" "yes" "$(grep -q '64-bit only' "$folder/README.md" && echo yes)"
# The symbols archive beside this one, unpacked beside it.
symbols_archive=${archive%.zip}
symbols_archive=${symbols_archive%.tar.gz}-symbols.${name#"$(basename "$folder")".}
symbols=$folder-symbols
check "the symbols archive's sum" "$(basename "$symbols_archive"): OK" \
  "$(cd "$(dirname "$symbols_archive")" && sha256sum -c "$(basename "$symbols_archive").sha256" 2>&1)"
(cd "$work" && "$cmake" -E tar xf "$symbols_archive") || fails=$((fails + 1))
check "the symbols' sums" "0" "$(cd "$symbols" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1; echo $?)"
build_id() { readelf -n "$1" 2>/dev/null | sed -n 's/^ *Build ID: //p'; }
if [ "$module" == velkcodecs.dll ]; then
  # The DLL's debug record: raw GUID bytes; the PDB's: the GUID as text.
  guid=$(llvm-readobj-14 --coff-debug-directory "$folder/$module" |
    sed -n 's/^ *PDBGUID: (\(.*\))/\1/p' | tr -d ' ')
  guid=${guid:6:2}${guid:4:2}${guid:2:2}${guid:0:2}-${guid:10:2}${guid:8:2}-${guid:14:2}${guid:12:2}-${guid:16:4}-${guid:20:12}
  check "the DLL names its PDB" "velkcodecs.pdb" \
    "$(llvm-readobj-14 --coff-debug-directory "$folder/$module" | sed -n 's/^ *PDBFileName: //p')"
  check "the PDB is the DLL's (GUID)" "{$guid}" \
    "$(llvm-pdbutil-14 dump --summary "$symbols/velkcodecs.pdb" | sed -n 's/^ *GUID: //p')"
elif [ "$module" == velkcodecs.dylib ]; then
  # Each slice: only the export left in its symbol table, no debug map; the
  # dSYM's DWARF file has a slice of the same architecture and LC_UUID.
  dwarf=$symbols/velkcodecs.dylib.dSYM/Contents/Resources/DWARF/velkcodecs.dylib
  for path in "${modules[@]:1}"; do
    check "$(basename "$path") is stripped" "_VELKPluginMain" \
      "$(llvm-nm-16 -a -j "$path" 2>&1 | tr '\n' ' ' | sed 's/ $//')"
  done
  uuids=$(llvm-dwarfdump-16 --uuid "$folder/$module" | sed -n 's/^UUID: \([^ ]* ([^)]*)\).*/\1/p' | sort)
  check "the dylib has a UUID for each slice" "2" "$(grep -c . <<<"$uuids")"
  check "the dSYM's slices are the dylib's (UUID)" "$uuids" \
    "$(llvm-dwarfdump-16 --uuid "$dwarf" | sed -n 's/^UUID: \([^ ]* ([^)]*)\).*/\1/p' | sort)"
  for arch in $(llvm-lipo-16 -archs "$dwarf"); do
    check "the dSYM holds the $arch debug information" "yes" \
      "$(llvm-dwarfdump-16 --arch "$arch" --debug-info "$dwarf" | grep -q 'DW_AT_name.*"VELKPluginMain"' && echo yes)"
  done
else
  for binary in velkcodecs.so velkhost; do
    sections=$(readelf -SW "$folder/$binary" 2>/dev/null)
    check "$binary is stripped" "no symbol table, no debug sections" \
      "$(if ! grep -q '\.text' <<<"$sections"; then echo "no sections read"
         elif grep -qE '\.(symtab|debug_)' <<<"$sections"; then echo "has them"
         else echo "no symbol table, no debug sections"; fi)"
    check "$binary names its debug file" "$binary.debug" \
      "$(readelf -p .gnu_debuglink "$folder/$binary" | sed -n 's/^ *\[ *0\] *//p')"
    id=$(build_id "$folder/$binary")
    check "$binary has a build ID" "yes" "$([ -n "$id" ] && echo yes)"
    check "$binary.debug has its build ID" "$id" "$(build_id "$symbols/$binary.debug")"
    check "$binary.debug holds the debug information" "yes" \
      "$(readelf -SW "$symbols/$binary.debug" 2>/dev/null | grep -q '\.debug_info' && echo yes)"
  done
fi
echo "$fails failed"
[ $fails -eq 0 ]
