#!/usr/bin/env bash
# Checks that each x86-64 instruction-set object uses what its record's
# needs allow and nothing wider, by its disassembly: a record is chosen by
# its needs alone, so one instruction beyond them faults on a processor that
# the record claims to serve. Usage: instruction_sets_test.sh DIR (the
# objects ssse3, avx2 and avx512 .cpp.o or .cpp.obj, searched under DIR).
#   ssse3:  no VEX or EVEX encoding (no AVX of any width), no POPCNT, BMI1
#           or BMI2 (TZCNT's encoding is BSF with a prefix that older
#           processors ignore, which compilers emit for BSF: allowed);
#   avx2:   no EVEX encoding (no 512-bit registers, opmasks or registers
#           16..31);
#   avx512: EVEX within AVX-512 F, BW, DQ, VL, VBMI and VBMI2: none of CD,
#           IFMA, VNNI, BITALG, VPOPCNTDQ, GFNI, and 512-bit code present.
set -euo pipefail
dir=$1
objdump=$(command -v llvm-objdump-14 || command -v llvm-objdump) || {
  echo "llvm-objdump not found" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# One line per instruction: its bytes, a tab, its mnemonic and operands.
disassemble() {
  "$objdump" -d --no-leading-addr "$1" |
    awk -F'\t' 'NF >= 2 && $1 ~ /^ *[0-9a-f][0-9a-f]( |$)/ {
      gsub(/^ +| +$/, "", $1); print $1 "\t" $2 "\t" $3 }'
}

# Fails with the lines of the listing that match the extended regex.
forbid() {
  local isa=$1 what=$2 regex=$3
  if grep -E "$regex" "$work/$isa" >"$work/hits"; then
    echo "$isa: $what:"
    head -5 "$work/hits"
    failed=1
  fi
}

# Fails unless some line matches.
require() {
  local isa=$1 what=$2 regex=$3
  if ! grep -qE "$regex" "$work/$isa"; then
    echo "$isa: no $what"
    failed=1
  fi
}

# An instruction whose bytes start (after any 0x66, 0x67, 0xF2 or 0xF3
# prefix) with 0xC4 or 0xC5 is VEX, with 0x62 EVEX: in 64-bit mode these
# bytes begin nothing else.
vex='^((66|67|f2|f3) )*(c4|c5) '
evex='^((66|67|f2|f3) )*62 '
for isa in ssse3 avx2 avx512; do
  object=$(find "$dir" \( -name "$isa.cpp.o" -o -name "$isa.cpp.obj" \) | head -1)
  if [ -z "$object" ]; then
    echo "no $isa object under $dir" >&2
    exit 1
  fi
  disassemble "$object" >"$work/$isa"
  if [ ! -s "$work/$isa" ]; then
    echo "$isa: empty disassembly of $object" >&2
    exit 1
  fi
done

forbid ssse3 "VEX-encoded instructions" "$vex"
forbid ssse3 "EVEX-encoded instructions" "$evex"
forbid ssse3 "POPCNT, BMI1 or BMI2" $'\t(popcnt|lzcnt|andn|bextr|blsi|blsr|blsmsk|bzhi|pdep|pext|mulx|rorx|sarx|shlx|shrx)'
require ssse3 "SSSE3 byte shuffle" $'\tpshufb'

forbid avx2 "EVEX-encoded instructions" "$evex"
forbid avx2 "512-bit or opmask registers" '%zmm|%k[0-7]'
require avx2 "256-bit code" '%ymm'

# Mnemonics of the AVX-512 extensions that the record does not need.
beyond='vpconflict|vplzcnt|vpbroadcastm'  # CD
beyond+='|vpmadd52|vpdpbusd|vpdpwssd|vpopcnt[bwdq]|vpshufbitqmb|gf2p8'  # IFMA, VNNI, BITALG, VPOPCNTDQ, GFNI
forbid avx512 "instructions beyond AVX-512 F, BW, DQ, VL, VBMI and VBMI2" $'\t('"$beyond"')'
require avx512 "512-bit code" '%zmm'
require avx512 "whole-vector byte permute (VBMI)" $'\tvperm[it]?2?b\t|\tvpermb\t'
require avx512 "multishift (VBMI)" $'\tvpmultishiftqb'

if [ "$failed" -ne 0 ]; then
  exit 1
fi
for isa in ssse3 avx2 avx512; do
  echo "$isa: $(wc -l <"$work/$isa") instructions, within its needs"
done
