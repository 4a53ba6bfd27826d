#!/usr/bin/env bash
# Installs, through apt-get, every Debian package listed in scripts/deps/*.txt
# whose marker file is missing. Each line: package, then a file it installs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
missing=()
for list in "$here"/deps/*.txt; do
  while read -r package marker _; do
    case "$package" in ''|'#'*) continue ;; esac
    [ -e "$marker" ] || missing+=("$package")
  done < "$list"
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
