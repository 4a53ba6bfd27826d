#!/usr/bin/env bash
# Installs the Debian packages of the named lists that are missing:
#
#   bash scripts/install_deps.sh build [test bench ...]
#
# Each name is a file scripts/deps/NAME.txt, one package a line. A package
# counts as installed when dpkg-query says so. As root the missing ones are
# installed with apt-get, otherwise through sudo where there is sudo;
# without either, the apt-get command to run is printed and the script stops
# with exit status 1, before anything is built.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
missing=()
for name in "$@"; do
  list=$here/deps/$name.txt
  if [ ! -f "$list" ]; then
    echo "install_deps.sh: no package list $list" >&2
    exit 2
  fi
  while read -r package _; do
    case "$package" in '' | '#'*) continue ;; esac
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    if [ "$status" != installed ] && [[ " ${missing[*]} " != *" $package "* ]]; then
      missing+=("$package")
    fi
  done <"$list"
done
[ ${#missing[@]} -eq 0 ] && exit 0

install=(apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  sudo_cmd=()
elif command -v sudo >/dev/null; then
  sudo_cmd=(sudo)
else
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them as root, then run this again:" >&2
  echo "  apt-get update && ${install[*]}" >&2
  exit 1
fi
echo "== installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}"
