#!/usr/bin/env bash
# Runs a Windows program under the Wine that tools/wine/wine_setup.sh set up
# for a machine (x64 or arm64), with the exit code of the program.
#
#   run_under_wine.sh MACHINE PROGRAM.exe [ARG ...]
#
# Arguments that name an existing file or directory by absolute path are
# handed to the program as Z: paths. The program's output and Wine's go to
# files first and then to standard output and error: Wine's background
# processes would hold a pipe open after the program ends.
#
# Without build/wine/MACHINE.env (setup not run) it fails with a message.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
machine=$1
shift
env_file=$root/build/wine/$machine.env
if [ ! -f "$env_file" ]; then
  echo "run_under_wine: no Wine for $machine ($env_file missing: run tools/wine/wine_setup.sh)" >&2
  exit 1
fi
# shellcheck disable=SC1090
source "$env_file"
export WINE WINESERVER WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -n "$QEMU_LD_PREFIX" ]; then export QEMU_LD_PREFIX; else unset QEMU_LD_PREFIX; fi
unset DISPLAY WAYLAND_DISPLAY
args=()
for arg in "$@"; do
  if [[ "$arg" == /* ]] && [ -e "$arg" ]; then args+=("Z:${arg//\//\\}"); else args+=("$arg"); fi
done
# Standard input passes through; standard output and error each go to a file.
out=$(mktemp "${TMPDIR:-/tmp}/velk-wine-out.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/velk-wine-err.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
"$WINE" "${args[@]}" >"$out" 2>"$err"
rc=$?
cat "$out"
cat "$err" >&2
exit $rc
