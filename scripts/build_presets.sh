#!/usr/bin/env bash
# Installs what is missing, then configures and builds every preset that
# scripts/presets.sh lists, in its order.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
for preset in $(bash scripts/presets.sh); do
  echo "== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
