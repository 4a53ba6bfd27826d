#!/usr/bin/env bash
# Checks that each x86-64 instruction-set object uses what its implementation's
# needs allow and nothing wider, by its disassembly: an implementation is chosen by
# its needs alone, so one instruction beyond them faults on a processor that
# the implementation claims to serve. Usage: instruction_sets_test.sh DIR [IMAGE]
# (the objects ssse3, avx2 and avx512 .cpp.o or .cpp.obj, searched under
# DIR; IMAGE, the module linked from them), or instruction_sets_test.sh
# --image IMAGE for the image alone (the macOS slice, whose base
# instruction set has SSE4.1, which its SSSE3 object may use).
#   ssse3:  no VEX or EVEX encoding (no AVX of any width), no POPCNT, BMI1
#           or BMI2 (TZCNT's encoding is BSF with a prefix that older
#           processors ignore, which compilers emit for BSF: allowed);
#   avx2:   no EVEX encoding (no 512-bit registers, opmasks or registers
#           16..31);
#   avx512: EVEX within AVX-512 F, BW, DQ, VL, VBMI and VBMI2: none of CD,
#           IFMA, VNNI, BITALG, VPOPCNTDQ, GFNI, and 512-bit code present.
set -euo pipefail
dir=$1
[ "$dir" = --image ] && dir=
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
if [ -n "$dir" ]; then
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

  # Mnemonics of the AVX-512 extensions that the implementation does not need.
  beyond='vpconflict|vplzcnt|vpbroadcastm'  # CD
  beyond+='|vpmadd52|vpdpbusd|vpdpwssd|vpopcnt[bwdq]|vpshufbitqmb|gf2p8'  # IFMA, VNNI, BITALG, VPOPCNTDQ, GFNI
  forbid avx512 "instructions beyond AVX-512 F, BW, DQ, VL, VBMI and VBMI2" $'\t('"$beyond"')'
  require avx512 "512-bit code" '%zmm'
  require avx512 "whole-vector byte permute (VBMI)" $'\tvperm[it]?2?b\t|\tvpermb\t'
  require avx512 "multishift (VBMI)" $'\tvpmultishiftqb'
fi

# The linked image carries the AVX-512 implementation (the linker drops what nothing
# reaches, so only a listed implementation is there), and EVEX or 512-bit code
# stands only in what avx512's object gave it: the address ranges of that
# object's code, from the image's debug information (DWARF in an ELF image
# or in a Mach-O image's .dSYM beside it, the section contributions of a
# PE image's PDB beside it).
image_failed=0
if [ $# -ge 2 ]; then
  image=$2
  case "$(head -c 4 "$image" | od -An -tx1 | tr -d ' ')" in
  7f454c46) debug=$image kind=elf ;;
  cffaedfe) debug=$image.dSYM/Contents/Resources/DWARF/$(basename "$image") kind=dwarf ;;
  4d5a*) debug=${image%.*}.pdb kind=pdb ;;
  *)
    echo "$image: not an ELF, PE or Mach-O image" >&2
    exit 1
    ;;
  esac
  if [ ! -f "$debug" ]; then
    echo "$image: no debug information at $debug" >&2
    exit 1
  fi
  dwarfdump=$(command -v llvm-dwarfdump-16 || command -v llvm-dwarfdump-14 || command -v llvm-dwarfdump)
  pdbutil=$(command -v llvm-pdbutil-16 || command -v llvm-pdbutil-14 || command -v llvm-pdbutil)
  case $kind in
  elf | dwarf) "$dwarfdump" --debug-info "$debug" >"$work/debug" ;;
  pdb)
    "$pdbutil" dump --modules --section-contribs --section-headers "$debug" >"$work/debug"
    "$objdump" -p "$image" | awk '$1 == "ImageBase" { print $2 }' >"$work/base"
    ;;
  esac
  "$objdump" -d "$image" >"$work/image"
  python3 - "$kind" "$work/debug" "$work/image" "$work/base" <<'PY' || image_failed=1
import re, sys
kind, debug, listing, base = sys.argv[1:]
ranges = []  # [start, end) of the avx512 object's code
if kind == "pdb":
    text = open(debug).read()
    modules = {int(m): name for m, name in re.findall(r"Mod (\d+) \| `([^`]*)`", text)}
    wanted = {m for m, name in modules.items() if re.search(r"[\\/]avx512\.cpp\.obj$", name)}
    sections = {}
    for number, address in re.findall(r"SECTION HEADER #(\d+)\n\s*\S+ name\n\s*\S+ virtual size\n\s*([0-9A-F]+) virtual address", text):
        sections[int(number)] = int(address, 16)
    image_base = int(open(base).read().split()[0], 16)
    for module, section, offset, size in re.findall(r"SC\[[^]]*\]\s*\| mod = (\d+), (\d+):(\d+), size = (\d+)", text):
        if int(module) in wanted and int(size) > 0:
            start = image_base + sections[int(section)] + int(offset)
            ranges.append((start, start + int(size)))
else:
    unit = None
    inside = False
    for line in open(debug):
        if "DW_TAG_" in line:
            inside = "DW_TAG_compile_unit" in line
            unit = None
            continue
        if not inside:
            continue
        name = re.search(r'DW_AT_name\s*\("([^"]*)"\)', line)
        if name:
            unit = name.group(1)
        if unit is None or not re.search(r"(^|/)avx512\.cpp$", unit):
            continue
        for start, end in re.findall(r"\[0x([0-9a-f]+), 0x([0-9a-f]+)\)", line):
            if int(start, 16) != 0:  # left out by the linker
                ranges.append((int(start, 16), int(end, 16)))
        low = re.search(r"DW_AT_low_pc\s*\(0x([0-9a-f]+)\)", line)
        if low and int(low.group(1), 16) != 0:
            ranges.append([int(low.group(1), 16), None])
        high = re.search(r"DW_AT_high_pc\s*\(0x([0-9a-f]+)\)", line)
        if high and ranges and ranges[-1][1] is None:
            ranges[-1][1] = int(high.group(1), 16)
    ranges = [tuple(r) for r in ranges if r[1] is not None]
if not ranges:
    print("image: no code of avx512's object found in its debug information")
    sys.exit(1)
evex = re.compile(r"^\s*([0-9a-f]+):\s+((66|67|f2|f3) )*62 ")
wide = re.compile(r"%zmm|%k[0-7]")
inside = outside = 0
for line in open(listing):
    match = re.match(r"^\s*([0-9a-f]+):", line)
    # "<unknown>": data among the code (a jump table), not an instruction.
    if not match or "<unknown>" in line or not (evex.match(line) or wide.search(line)):
        continue
    address = int(match.group(1), 16)
    if any(start <= address < end for start, end in ranges):
        inside += 1 if "%zmm" in line else 0
    else:
        outside += 1
        if outside <= 5:
            print("image: EVEX or 512-bit code outside avx512's object:", line.strip())
if inside == 0:
    print("image: no 512-bit code from avx512's object")
    sys.exit(1)
if outside != 0:
    sys.exit(1)
print(f"image: {inside} instructions on 512-bit registers, all from avx512's object")
PY
fi

if [ "$failed" -ne 0 ] || [ "$image_failed" -ne 0 ]; then
  exit 1
fi
[ -n "$dir" ] || exit 0
for isa in ssse3 avx2 avx512; do
  echo "$isa: $(wc -l <"$work/$isa") instructions, within its needs"
done
