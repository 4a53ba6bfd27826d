#!/usr/bin/env bash
# velkhost on files nobody vouches for and inputs of any size: each row is a
# hostile module (made here by make_hostile_files from the built ones) or an
# input too large or endless, the exit status expected and a part of the one
# line on standard error. Nothing may reach standard output, and no run may
# leave anything in the temporary directory. Last, the memory that a large
# input costs: about the input and the result, no copies.
#
#   velkhost_hostile_test.sh VELKHOST "MAKE_HOSTILE_FILES SO DLL DYLIB"
set -u
velkhost=$1
read -ra make <<<"$2"
module=${make[1]}
fails=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work/tmp
mkdir "$TMPDIR" "$work/m"
printf 'hello' >"$work/in"
"${make[@]}" "$work/m" || { echo "FAIL: make_hostile_files"; exit 1; }
m=$work/m

# row STATUS MESSAGE-PART COMMAND...: standard input is $work/in unless the
# command redirects it.
row() {
  local status=$1 part=$2
  shift 2
  local err rc
  "$@" <"$work/in" >"$work/out" 2>"$work/err"
  rc=$?
  err=$(cat "$work/err")
  if [ "$rc" -eq "$status" ] && [ "$(wc -l <"$work/err")" -eq 1 ] && [[ "$err" == *"$part"* ]] &&
    [[ "$err" == velkhost:* ]] && [ "$(wc -c <"$work/err")" -lt 400 ] && [ ! -s "$work/out" ]; then
    echo "ok: ${*:2} -> $status"
  else
    echo "FAIL: ${*:2}: expected exit $status and one short line with [$part]; got exit $rc, [$(head -c 400 "$work/err")], $(wc -c <"$work/out") bytes out"
    fails=$((fails + 1))
  fi
}
vh() { "$velkhost" "$@"; }

# A sanitizer's shadow memory needs more address space than any limit here,
# and its own handler would report a crash in the system loader.
sanitized=no
grep -qa -e __asan_init -e __tsan_init "$velkhost" && sanitized=yes
[ $sanitized == yes ] && export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0"
# Damaged ELF files: refused before the system loader sees them, or its
# crash contained.
row 1 "cannot load $m/strtab.so: bad ELF file: dynamic entry 0x5 points at 0x7FFF00000000" vh "$m/strtab.so" --list
row 1 "cannot load $m/dynamic-address.so: bad ELF file: the dynamic section lies outside the loaded segments" vh "$m/dynamic-address.so" --list
row 1 "cannot load $m/relocation.so: the system loader crashed with SIGSEGV" vh "$m/relocation.so" EncodeBase64
row 1 "cannot load $m/plt-relocations.so: the system loader exited with status 127: Inconsistency detected by ld.so" vh "$m/plt-relocations.so" --list
row 1 "a module for aarch64, and this velkhost runs x86-64 ones (the velkhost of the Linux aarch64 archive runs it)" vh "$m/aarch64.so" --list
# Native modules that misbehave.
row 1 "EncodeBase64 on 5 bytes failed: native module $m/method-loops.so did not return within 1 s, the time limit (--time-limit" vh "$m/method-loops.so" EncodeBase64 --time-limit 1
row 1 "VELKPluginMain failed: native module $m/main-killed.so crashed with SIGKILL" vh "$m/main-killed.so" --list
row 1 "$m/null-name.so registered no methods" vh "$m/null-name.so" --list
row 1 "$m/null-name.dll registered no methods" vh "$m/null-name.dll" --list
# Mach-O and PE files that ask for more than they hold.
row 1 "$m/rebases.dylib: a rebase at offset" vh "$m/rebases.dylib" --list
row 1 "$m/rebases-in-place.dylib: the rebase information asks for more rebases than the file holds pointers" vh "$m/rebases-in-place.dylib" --list
row 1 "the code directory's page hashes have no size" vh "$m/hash-size.dylib" --list
row 1 "$m/relocations.dll: the relocation directory runs past the end of the file" vh "$m/relocations.dll" --list
row 1 "$m/imports.dll: imports from 52000 DLLs (kernel32.dll, kernel32.dll, kernel32.dll, kernel32.dll, ...)" vh "$m/imports.dll" --list
row 1 "VELKPluginMain failed: emulated x86-64 module $m/registers.dll: the call made more than 4096 host calls" vh "$m/registers.dll" --list
# Module files that are no module's size or kind: refused without a wait
# or a read of the whole.
mkfifo "$work/fifo"
truncate -s 8G "$work/sparse.so"
row 1 "cannot read $work/fifo: not a regular file" vh "$work/fifo" --list
row 1 "cannot read $work/fifo: not a regular file" vh "$work/fifo" EncodeBase64
row 1 "cannot read $work/sparse.so: 8589934592 bytes, more than the 256 MiB a module can be" vh "$work/sparse.so" --list
if timeout 20 "$velkhost" "$work/fifo" --help >"$work/out" 2>&1 && grep -q "Exit status" "$work/out"; then
  echo "ok: --help with a FIFO for the module"
else
  echo "FAIL: --help with a FIFO for the module: $(head -c 300 "$work/out")"
  fails=$((fails + 1))
fi
# Inputs of 2^31 bytes or more: a file by its size; a pipe and a device as
# soon as they pass it, under a memory limit well below it.
truncate -s 2G "$work/big"
row 1 "$work/big holds 2147483648 bytes, more than the 2147483647 the module serves" vh "$module" EncodeBase64 "$work/big"
limited() { # BYTES COMMAND...
  local bytes=$1
  shift
  if [ $sanitized == yes ]; then "$@"; else prlimit --as="$bytes" -- "$@"; fi
}
row 1 "/dev/zero passed 2147483647 bytes, the most the module serves" limited 1500000000 "$velkhost" "$module" EncodeBase64 /dev/zero
row 1 "standard input passed 2147483647 bytes" sh -c 'head -c 2147483648 /dev/zero | "$0" "$1" EncodeBase64 -' "$velkhost" "$module"
# Where no temporary file can be made, a stream is read in memory instead.
got=$(printf hello | TMPDIR=$work/none "$velkhost" "$module" EncodeBase64)
if [ "$got" == aGVsbG8= ]; then
  echo "ok: standard input without a temporary folder"
else
  echo "FAIL: standard input without a temporary folder: [$got]"
  fails=$((fails + 1))
fi
# No memory for the input, or for a module file (a std::bad_alloc), is one
# line too.
if [ $sanitized == no ]; then
  truncate -s 1G "$work/gig"
  truncate -s 200M "$work/large.so"
  row 1 "velkhost: cannot read $work/gig: no memory for it" limited 600000000 "$velkhost" "$module" EncodeBase64 "$work/gig"
  row 1 "velkhost: out of memory" limited 150000000 "$velkhost" "$work/large.so" --list
fi

# Memory: 256 MiB of input from a file encodes in about the input plus the
# result (341 MiB), a little more for the program, and no third copy.
[ $sanitized == yes ] && peak_check=no || peak_check=yes
head -c 268435456 /dev/urandom >"$work/quarter"
peak=$(/usr/bin/time -f %M "$velkhost" "$module" EncodeBase64 lineWrap=0 "$work/quarter" 2>&1 >"$work/out")
expected=$(base64 -w0 "$work/quarter" | cmp - "$work/out" && echo same)
limit=$(((268435456 + 357913944) / 1024 + 96 * 1024))
if [ "$expected" == same ] && { [ $peak_check == no ] || [ "$peak" -lt "$limit" ]; }; then
  echo "ok: 256 MiB encoded in $peak KiB at most (under $limit)"
else
  echo "FAIL: 256 MiB: result ${expected:-differs}, peak $peak KiB (limit $limit)"
  fails=$((fails + 1))
fi

if [ -n "$(ls -A "$TMPDIR")" ]; then
  echo "FAIL: left in the temporary directory: $(ls -A "$TMPDIR")"
  fails=$((fails + 1))
fi
echo "$fails failed"
[ $fails -eq 0 ]
