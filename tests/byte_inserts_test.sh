#!/usr/bin/env bash
# Checks that no x86-64 instruction-set object builds a vector a byte or a
# word at a time: a function with two or more (V)PINSRB or (V)PINSRW fails.
# A kernel loads its vectors whole; such a chain is what a compiler emits
# when it gives up on a vector operation and scalarises it (extracting each
# lane to a general register and inserting it back), which runs several
# times slower than the vector step it replaces. Usage: byte_inserts_test.sh
# DIR (the objects ssse3, avx2 and avx512 .cpp.o or .cpp.obj, searched under
# DIR, as instruction_sets_test.sh takes them).
set -euo pipefail
dir=$1
objdump=$(command -v llvm-objdump-14 || command -v llvm-objdump) || {
  echo "llvm-objdump not found" >&2
  exit 1
}
failed=0
for isa in ssse3 avx2 avx512; do
  object=$(find "$dir" \( -name "$isa.cpp.o" -o -name "$isa.cpp.obj" \) | head -1)
  if [ -z "$object" ]; then
    echo "no $isa object under $dir" >&2
    exit 1
  fi
  # Per function (a line "ADDRESS <NAME>:" opens one), its inserts.
  report=$("$objdump" -d --demangle --no-show-raw-insn "$object" | awk '
    /^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name); next }
    /\tv?pinsr[bw]\t/ { count[name]++; total++ }
    END {
      printf "%d\n", total + 0
      for (f in count) if (count[f] >= 2) printf "%d\t%s\n", count[f], f
    }')
  inserts=$(head -1 <<<"$report")
  chains=$(tail -n +2 <<<"$report")
  if [ -n "$chains" ]; then
    echo "$isa: vectors built by byte or word inserts ($object):"
    while IFS=$'\t' read -r count name; do
      echo "  $count in $name"
    done <<<"$chains"
    failed=1
  else
    echo "$isa: no insert chains ($inserts single inserts)"
  fi
done
exit "$failed"
