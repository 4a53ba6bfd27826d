#!/usr/bin/env bash
# Sets up Debian's Wine 8 to run the Windows test host on the shipped DLLs:
#   x64:   the amd64 wine64 package, installed through apt-get;
#   arm64: Debian's arm64 Wine, not installed (it would replace the amd64
#          Wine and upgrade libc) but fetched as its whole package closure
#          and unpacked under build/wine/arm64/root, run by qemu-aarch64
#          through binfmt_misc with QEMU_LD_PREFIX pointing at that root.
# Each machine gets its own WINEPREFIX under build/wine, made once. Writes
# build/wine/<machine>.env (WINE, WINESERVER, WINEPREFIX, QEMU_LD_PREFIX),
# which tools/wine/run_under_wine.sh reads.
#
#   tools/wine/wine_setup.sh [x64] [arm64]     (both by default)
#
# Idempotent: what is in place is only checked. Before it changes anything it
# says what: the machine-wide changes (installing wine64 and qemu-user,
# adding arm64 to dpkg's architectures, registering qemu-aarch64 with
# binfmt_misc) need root, or sudo where there is sudo; without either it
# lists what it needs and exits 77 (skipped), changing nothing. Any other
# step that cannot be done ends the script with a message saying why and
# exit status 1.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
wine_dir=$root/build/wine
machines=("$@")
[ ${#machines[@]} -gt 0 ] || machines=(x64 arm64)

fail() {
  echo "wine setup: $*" >&2
  exit 1
}

binfmt=/proc/sys/fs/binfmt_misc

# The machine-wide changes still to make, each as the one line that says it.
needs=()
for machine in "${machines[@]}"; do
  case $machine in
  x64)
    dpkg -s wine64 >/dev/null 2>&1 || needs+=("install the amd64 package wine64 (apt-get install wine64)")
    ;;
  arm64)
    [ -x /usr/bin/qemu-aarch64 ] || needs+=("install qemu-user (apt-get install qemu-user)")
    [ -e $binfmt/register ] || needs+=("mount binfmt_misc at $binfmt")
    [ -e $binfmt/qemu-aarch64 ] ||
      needs+=("register qemu-aarch64 with binfmt_misc, so that every aarch64 program on this machine runs under it")
    if [ ! -f "$wine_dir/arm64/root/.velk-complete" ] &&
      ! dpkg --print-foreign-architectures | grep -qx arm64; then
      needs+=("add arm64 to dpkg's architectures (dpkg --add-architecture arm64) and run apt-get update")
    fi
    ;;
  esac
done
sudo_cmd=()
if [ ${#needs[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "wine setup: skipped: no root and no sudo to change this machine; as root it would:" >&2
      printf '  - %s\n' "${needs[@]}" >&2
      echo "  (run as root: bash tools/wine/wine_setup.sh ${machines[*]})" >&2
      exit 77
    fi
    sudo_cmd=(sudo)
  fi
  echo "wine setup: about to change this machine${sudo_cmd:+ (through sudo)}:"
  printf '  - %s\n' "${needs[@]}"
fi
apt() {
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 "$@"
}

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# Makes a WINEPREFIX once, with no Mono or Gecko, and stops its server.
make_prefix() { # machine
  local env=$wine_dir/$1.env
  # shellcheck disable=SC1090
  source "$env"
  export WINE WINESERVER WINEPREFIX QEMU_LD_PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  [ -n "$QEMU_LD_PREFIX" ] || unset QEMU_LD_PREFIX
  if [ -f "$WINEPREFIX/system.reg" ] && [ -f "$WINEPREFIX/.velk-ready" ]; then
    return
  fi
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  local start log=$wine_dir/wineboot-$1.log
  start=$(now)
  # Wine's output goes to a file: its background processes would hold a pipe.
  if ! "$WINE" wineboot -i >"$log" 2>&1; then
    "$WINESERVER" -k >/dev/null 2>&1 || true
    tail -n 20 "$log" >&2
    fail "$1: wineboot could not make the prefix $WINEPREFIX (log: $log)"
  fi
  "$WINESERVER" -w >/dev/null 2>&1 || true
  "$WINESERVER" -k >/dev/null 2>&1 || true
  [ -f "$WINEPREFIX/system.reg" ] || fail "$1: wineboot left no registry in $WINEPREFIX"
  touch "$WINEPREFIX/.velk-ready"
  echo "wine setup: $1 prefix made in $(since "$start") s"
}

setup_x64() {
  if ! dpkg -s wine64 >/dev/null 2>&1; then
    echo "wine setup: installing wine64 (amd64)"
    apt install -y -q --no-install-recommends wine64 >"$wine_dir/apt-x64.log" 2>&1 ||
      { tail -n 20 "$wine_dir/apt-x64.log" >&2; fail "x64: apt-get install wine64 failed"; }
  fi
  # The binaries sit in the package's library folder, not on PATH.
  local wine server
  wine=$(dpkg -L wine64 | grep '/wine64$' | head -n 1)
  server=$(dpkg -L wine64 | grep '/wineserver64$' | head -n 1)
  [ -x "$wine" ] && [ -x "$server" ] || fail "x64: the wine64 package has no wine64 or wineserver64"
  cat >"$wine_dir/x64.env" <<ENV
WINE=$wine
WINESERVER=$server
WINEPREFIX=$wine_dir/prefix-x64
QEMU_LD_PREFIX=
ENV
  make_prefix x64
}

# binfmt_misc runs aarch64 ELF files through qemu-aarch64: Wine starts its
# server and helpers with exec, so they must run directly.
setup_binfmt() {
  local dir=$binfmt
  if [ ! -e $dir/register ]; then
    "${sudo_cmd[@]}" mount -t binfmt_misc binfmt_misc $dir 2>/dev/null ||
      fail "arm64: binfmt_misc is not mounted at $dir and cannot be mounted (needs root and a kernel with binfmt_misc)"
  fi
  if [ -e $dir/qemu-aarch64 ]; then
    grep -qx enabled $dir/qemu-aarch64 || fail "arm64: the qemu-aarch64 binfmt entry is disabled"
    return
  fi
  local magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
  local mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  printf '%s' ":qemu-aarch64:M::$magic:$mask:/usr/bin/qemu-aarch64:F" |
    "${sudo_cmd[@]}" tee $dir/register >/dev/null 2>&1 ||
    fail "arm64: cannot register qemu-aarch64 with binfmt_misc"
  [ -e $dir/qemu-aarch64 ] || fail "arm64: the qemu-aarch64 binfmt entry did not appear"
}

setup_arm64() {
  if [ ! -x /usr/bin/qemu-aarch64 ]; then
    echo "wine setup: installing qemu-user"
    apt install -y -q --no-install-recommends qemu-user >"$wine_dir/apt-qemu.log" 2>&1 ||
      fail "arm64: apt-get install qemu-user failed"
  fi
  setup_binfmt
  local base=$wine_dir/arm64 root=$wine_dir/arm64/root
  if [ ! -f "$root/.velk-complete" ]; then
    local start
    start=$(now)
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
      "${sudo_cmd[@]}" dpkg --add-architecture arm64
      apt update -q >"$wine_dir/apt-update.log" 2>&1 || fail "arm64: apt-get update failed"
    fi
    # The closure as apt would install it; only its arm64 packages are taken.
    local packages
    packages=$(apt install -s --no-install-recommends wine64:arm64 2>"$wine_dir/apt-arm64.log" |
      awk '/^Inst / && /\[arm64\]\)/ { print $2 }') || true
    if [ -z "$packages" ]; then
      apt update -q >"$wine_dir/apt-update.log" 2>&1 || fail "arm64: apt-get update failed"
      packages=$(apt install -s --no-install-recommends wine64:arm64 2>"$wine_dir/apt-arm64.log" |
        awk '/^Inst / && /\[arm64\]\)/ { print $2 }') || true
    fi
    [ -n "$packages" ] || fail "arm64: apt-get lists no arm64 package closure for wine64:arm64 (see $wine_dir/apt-arm64.log)"
    echo "wine setup: downloading the arm64 closure of wine64:arm64 ($(echo "$packages" | wc -w) packages, about 66 MB) and unpacking it under $root (about 370 MB)"
    rm -rf "$base/debs" "$root.partial"
    mkdir -p "$base/debs" "$root.partial"
    # shellcheck disable=SC2086
    (cd "$base/debs" && apt download $packages >"$wine_dir/apt-download.log" 2>&1) ||
      { tail -n 20 "$wine_dir/apt-download.log" >&2; fail "arm64: apt-get download of the closure failed"; }
    local deb
    for deb in "$base"/debs/*.deb; do
      dpkg-deb -x "$deb" "$root.partial" || fail "arm64: cannot unpack $deb"
    done
    echo "$packages" >"$root.partial/.velk-packages"
    rm -rf "$root" "$base/debs"
    mv "$root.partial" "$root"
    touch "$root/.velk-complete"
    echo "wine setup: arm64 closure of $(wc -l <"$root/.velk-packages") packages unpacked in $(since "$start") s"
  fi
  local wine=$root/usr/lib/wine/wine64 server=$root/usr/lib/wine/wineserver64
  [ -x "$wine" ] && [ -x "$server" ] || fail "arm64: no wine64 and wineserver64 under $root"
  # Debian's wrapper names the amd64 server by absolute path, which refuses
  # aarch64 clients: point it at the unpacked arm64 one.
  sed -i "s|^wineserver64=.*|wineserver64=$server|" "$root/usr/lib/wine/wineserver"
  cat >"$wine_dir/arm64.env" <<ENV
WINE=$wine
WINESERVER=$server
WINEPREFIX=$wine_dir/prefix-arm64
QEMU_LD_PREFIX=$root
ENV
  make_prefix arm64
}

mkdir -p "$wine_dir"
total=$(now)
for machine in "${machines[@]}"; do
  case $machine in
  x64) setup_x64 ;;
  arm64) setup_arm64 ;;
  *) fail "unknown machine $machine (x64 or arm64)" ;;
  esac
done
echo "wine setup: ${machines[*]} ready in $(since "$total") s; build/wine takes $(du -sh "$wine_dir" | cut -f1)"
