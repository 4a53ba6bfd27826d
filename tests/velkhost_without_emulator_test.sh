#!/usr/bin/env bash
# velkhost where the CPU emulator's library cannot be loaded: it needs none
# to start (no libunicorn among its needed libraries) and runs each native
# module (the .so, a dylib whose x86-64 slice it maps); each module that
# needs the emulator (a Windows DLL, an arm64 dylib) then fails in one line
# that names the package to install, with exit status 1.
#
# The library is made unloadable for one run, not uninstalled: in a new user
# and mount namespace (unshare, no root needed where unprivileged namespaces
# are allowed) /dev/null is mounted over every libunicorn.so.2 that the
# loader's cache lists, so that the dynamic loader itself fails to load it,
# as on a machine without it. Where no namespace can be made, that part is
# skipped (exit 77) after the check of the needed libraries.
#
#   velkhost_without_emulator_test.sh VELKHOST NATIVE... -- EMULATED...
#   velkhost_without_emulator_test.sh --archive LINUX_ARCHIVE -- EMULATED...
# The second form takes velkhost and the .so from a Linux release archive,
# unpacked: the files that users get.
set -u
natives=()
if [ "$1" = --archive ]; then
  unpacked=$(mktemp -d "${TMPDIR:-/tmp}/velk-without-emulator.XXXXXX")
  trap 'rm -rf "$unpacked"' EXIT
  tar -xzf "$2" -C "$unpacked" || exit 1
  velkhost=$(echo "$unpacked"/*/velkhost)
  natives=("$(echo "$unpacked"/*/velkcodecs.so)")
  shift 2
else
  velkhost=$1
  shift
fi
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  natives+=("$1")
  shift
done
[ $# -gt 0 ] && shift
emulated=("$@")
fails=0
check() { # name expected actual
  if [ "$2" == "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: expected [$2] got [$3]"; fails=$((fails + 1)); fi
}

needed=$(readelf -d "$velkhost" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
check "velkhost needs no libunicorn" "" "$(grep unicorn <<<"$needed")"
[ -n "$needed" ] || { echo "FAIL: readelf shows no needed libraries of $velkhost"; fails=$((fails + 1)); }

# Runs "$@" with every libunicorn.so.2 of the loader's cache hidden.
hidden() {
  # shellcheck disable=SC2016 # the inner shell expands them
  unshare --user --map-root-user --mount -- bash -c '
    for lib in $(/sbin/ldconfig -p | sed -n "s/^[[:space:]]*libunicorn\.so\.2 .* => //p"); do
      mount --bind /dev/null "$lib" || exit 99
    done
    exec env -u LD_LIBRARY_PATH -u LD_PRELOAD "$@"' hidden "$@"
}
if ! hidden true 2>/dev/null; then
  echo "skipped: no user and mount namespace here (unshare --user --mount failed)"
  [ $fails -eq 0 ] && exit 77
  exit 1
fi

[ ${#natives[@]} -gt 0 ] && [ ${#emulated[@]} -gt 0 ] ||
  { echo "FAIL: no native or no emulated module given"; fails=$((fails + 1)); }
for module in "${natives[@]}"; do
  out=$(printf 'hello' | hidden "$velkhost" "$module" EncodeBase64 2>&1)
  check "$module runs" "0 aGVsbG8=" "$? $out"
done
for module in "${emulated[@]}"; do
  err=$(printf 'hello' | hidden "$velkhost" "$module" EncodeBase64 2>&1 >/dev/null)
  rc=$?
  if [ $rc -eq 1 ] && [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [[ "$err" == "velkhost: $module: "* ]] &&
    [[ "$err" == *"libunicorn.so.2"* ]] && [[ "$err" == *"apt-get install libunicorn2"* ]]; then
    echo "ok: $module -> 1, one line naming the package"
  else
    echo "FAIL: $module without the emulator: exit $rc, [$err]"
    fails=$((fails + 1))
  fi
done
echo "$fails failed"
[ $fails -eq 0 ]
