#!/usr/bin/env bash
# The shipped Windows DLLs in a real Windows loader: Wine's. Sets Wine up
# (tools/wine/wine_setup.sh: amd64 Wine for the x64 DLL, Debian's arm64 Wine
# under qemu-aarch64 for the ARM64 DLL), starts one persistent server per
# machine, and runs the Windows-loader suite of the native build's CTest
# (label windows-loader): every group of the Windows test host on each DLL,
# the broken DLLs that must each fail it, and velkhost --loader wine. The
# servers are stopped on every way out. A Wine that cannot be set up fails
# the step with the reason; without root or sudo for the machine-wide part
# of the setup (which wine_setup.sh names before it changes anything), the
# step is skipped, exit status 77, with what it needs.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

echo "== windows loader: Wine setup"
start=$(now)
status=0
bash tools/wine/wine_setup.sh x64 arm64 || status=$?
if [ "$status" -eq 77 ]; then
  echo "== windows loader: SKIPPED: Wine cannot be set up without root or sudo (what it needs is above), so the DLLs were not run in a Windows loader"
  exit 77
elif [ "$status" -ne 0 ]; then
  echo "== windows loader: FAILED: Wine could not be set up (reason above), so the DLLs were not run in a Windows loader"
  exit 1
fi
echo "== windows loader: setup took $(since "$start") s"

# Runs the Wine server binary of a machine with its prefix: wineserver ARGS.
server() { # machine args...
  local machine=$1
  shift
  (
    # shellcheck disable=SC1090
    source "$root/build/wine/$machine.env"
    export WINEPREFIX WINEDEBUG=-all
    if [ -n "$QEMU_LD_PREFIX" ]; then export QEMU_LD_PREFIX; fi
    "$WINESERVER" "$@" >>"$root/build/wine/wineserver-$machine.log" 2>&1
  )
}
stop_servers() {
  server x64 -k || true
  server arm64 -k || true
}
trap stop_servers EXIT
for machine in x64 arm64; do
  server "$machine" -k || true # one left from an interrupted run
  server "$machine" -p
done

for machine in x64 arm64; do
  host=build/native/windows-$machine/tools/windows_host/velk_windows_host.exe
  echo "== windows loader: $machine DLL's code path: $(tools/wine/run_under_wine.sh "$machine" "$root/$host" path)"
done

echo "== test: windows loader (x64 native, ARM64 under qemu-aarch64)"
start=$(now)
VELK_WINE_SUITE=1 ctest --preset native -L windows-loader -j 8
echo "== windows loader: suite took $(since "$start") s; build/wine takes $(du -sh build/wine | cut -f1)"
