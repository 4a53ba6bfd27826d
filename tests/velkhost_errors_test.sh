#!/usr/bin/env bash
# velkhost's error paths: each row is a bad invocation or a module that
# breaks the rules, the exit status expected and a part of the one line on
# standard error. Nothing may reach standard output, and no run may leave
# anything in the temporary directory.
#
#   velkhost_errors_test.sh "VELKHOST COMMAND" MODULE BAD_MODULE_DIR "MAKE_BAD_DLL COMMAND" [DLL ...]
set -u
read -ra velkhost <<<"$1"
module=$2
bad=$3
read -ra make_bad_dll <<<"$4"
shift 4
fails=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
printf 'hello' >"$work/in"
unset VELK_WINDOWS_HOST VELK_WINE_RUNNER

# row STATUS MESSAGE-PART ARGUMENTS...: standard input is $work/in.
row() {
  local status=$1 part=$2
  shift 2
  local out err rc
  "${velkhost[@]}" "$@" <"$work/in" >"$work/out" 2>"$work/err"
  rc=$?
  err=$(cat "$work/err")
  if [ "$rc" -eq "$status" ] && [ "$(wc -l <"$work/err")" -eq 1 ] && [[ "$err" == *"$part"* ]] &&
    [[ "$err" == velkhost:* ]] && [ ! -s "$work/out" ]; then
    echo "ok: $* -> $status"
  else
    echo "FAIL: $*: expected exit $status and one line with [$part]; got exit $rc, [$err], $(wc -c <"$work/out") bytes out"
    fails=$((fails + 1))
  fi
}

# Bad command lines: exit 2.
row 2 "no method given"
row 2 "no method given" "$module"
row 2 "unknown method EncodeRot13" "$module" EncodeRot13
row 2 "lineWrap takes a decimal integer" "$module" EncodeBase64 lineWrap=seventy
row 2 "lineWrap takes a decimal integer" "$module" EncodeBase64 lineWrap=0x10
row 2 "lineWrap takes a decimal integer" "$module" EncodeBase64 lineWrap=99999999999999999999
row 2 "has no parameter width" "$module" EncodeBase64 width=4
row 2 "has no parameter lineWrap (it takes none)" "$module" EncodeURLComponent lineWrap=4
row 2 "lineWrap is given twice" "$module" EncodeBase64 lineWrap=4 lineWrap=8
row 2 "more than one input" "$module" EncodeBase64 "$work/in" --in "$work/in"
row 2 "--list takes no method" "$module" --list EncodeBase64
row 2 "--frobnicate" "$module" EncodeBase64 --frobnicate
row 2 "--loader" "$module" EncodeBase64 --loader=elsewhere
row 2 "bad value in encoding=bogus: encoding takes nil or the name of a text encoding" "$module" DecodeBase64 encoding=bogus
row 2 "bad value in encoding=: encoding takes nil" "$module" DecodeBase64 encoding=
row 2 "bad value in encoding=UTF-8/x" "$module" DecodeBase64 encoding=UTF-8/x
# --loader wine without what it needs from the source tree.
row 2 "give --windows-host EXE and --wine-runner FILE" --loader wine "$module" EncodeBase64
row 2 "give --windows-host EXE and --wine-runner FILE" --loader wine --windows-host "$work/in" "$module" EncodeBase64
row 2 "--windows-host and --wine-runner go with --loader wine" --windows-host "$work/in" "$module" EncodeBase64
VELK_WINE_RUNNER=$work/in row 1 "no Windows test host at $work/none.exe" --loader wine --windows-host "$work/none.exe" "$module" EncodeBase64
VELK_WINDOWS_HOST=$work/in row 1 "no Wine runner at $work/none.sh" --loader wine --wine-runner "$work/none.sh" "$module" EncodeBase64
# No module named, and none beside velkhost nor installed with it: exit 1.
mkdir "$work/alone"
cp "${velkhost[-1]}" "$work/alone/velkhost"
named=("${velkhost[@]}")
velkhost[-1]=$work/alone/velkhost
row 1 "no module named, and none beside velkhost or installed with it (looked for $work/alone/velkcodecs.so and" EncodeBase64
row 1 "no module named" --list
velkhost=("${named[@]}")
# Files that cannot be read or written: exit 1.
row 1 "no module at $work/none.so" "$work/none.so" EncodeBase64
row 1 "cannot load $work/in" "$work/in" EncodeBase64
row 1 "cannot read $work/none: No such file or directory" "$module" EncodeBase64 "$work/none"
row 1 "cannot read $work: Is a directory" "$module" EncodeBase64 "$work"
row 1 "write error on /dev/full: No space left on device" "$module" EncodeBase64 -o /dev/full
row 1 "cannot write $work/none/out" "$module" EncodeBase64 -o "$work/none/out"
# The module cut short: in its header, in its program headers, and inside
# each loadable segment.
cuts=(40 300)
while read -r type offset _ _ filesize _; do
  [ "$type" == LOAD ] && cuts+=($((offset + filesize - 1)))
done < <(readelf -lW "$module")
[ ${#cuts[@]} -gt 3 ] || { echo "FAIL: readelf shows no loadable segments in $module"; fails=$((fails + 1)); }
for cut in "${cuts[@]}"; do
  head -c "$cut" "$module" >"$work/cut-$cut.so"
  row 1 "cannot load $work/cut-$cut.so: truncated ELF file" "$work/cut-$cut.so" EncodeBase64
done
# Native modules that break the rules: exit 1.
row 1 "has no VELKPluginMain" "$bad/kNoEntry.so" --list
row 1 "VELKPluginMain failed: native module $bad/kMainCrashes.so: segmentation fault (SIGSEGV)" "$bad/kMainCrashes.so" --list
row 1 "VELKPluginMain failed: native module $bad/kMainLoops.so: VELKPluginMain did not return within" "$bad/kMainLoops.so" --list
row 1 "registered no methods" "$bad/kNoMethods.so" --list
row 1 "EncodeBase64 on 5 bytes failed: native module $bad/kMethodCrashes.so: segmentation fault (SIGSEGV)" "$bad/kMethodCrashes.so" EncodeBase64
row 1 "EncodeBase64 on 5 bytes returned 0x7E57AB1E, a handle that the host never made" "$bad/kForeignHandle.so" EncodeBase64
row 1 "EncodeBase64 on 5 bytes left the host's strings unbalanced: data is still locked" "$bad/kKeepsLock.so" EncodeBase64
# Windows DLLs whose VELKPluginMain loops or faults, under the emulator.
for dll in "$@"; do
  name=$(basename "$(dirname "$dll")")
  "${make_bad_dll[@]}" "$dll" "$work/$name-loops.dll" loops || fails=$((fails + 1))
  "${make_bad_dll[@]}" "$dll" "$work/$name-faults.dll" faults || fails=$((fails + 1))
  head -c 3000 "$dll" >"$work/$name-cut.dll"
  row 1 "$work/$name-cut.dll: truncated PE image" "$work/$name-cut.dll" EncodeBase64
  row 1 "VELKPluginMain failed: emulated" "$work/$name-loops.dll" --list
  row 1 "the limit for VELKPluginMain" "$work/$name-loops.dll" EncodeBase64
  row 1 "VELKPluginMain failed: emulated" "$work/$name-faults.dll" EncodeBase64
done

# Standard output that cannot take what is written to it.
for args in "$module EncodeBase64" "$module --list" "--help" "$module --help" "--version"; do
  read -ra words <<<"$args"
  err=$("${velkhost[@]}" "${words[@]}" <"$work/in" 2>&1 >/dev/full)
  rc=$?
  if [ $rc -eq 1 ] && [ "$err" == "velkhost: write error: No space left on device" ]; then
    echo "ok: $args, standard output on /dev/full -> 1"
  else
    echo "FAIL: $args, standard output on /dev/full: exit $rc, [$err]"
    fails=$((fails + 1))
  fi
done

if [ -n "$(ls -A "$TMPDIR")" ]; then
  echo "FAIL: left in the temporary directory: $(ls -A "$TMPDIR")"
  fails=$((fails + 1))
fi
echo "$fails failed"
[ $fails -eq 0 ]
