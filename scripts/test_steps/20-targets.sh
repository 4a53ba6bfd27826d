#!/usr/bin/env bash
# Linux aarch64: the module, the reference host and the unit tests,
# cross-built with g++-aarch64-linux-gnu and run by CTest under qemu-aarch64.
# (The Windows DLLs' suites, emulated, run with the native tests.)
set -euo pipefail
cd "$(dirname "$0")/../.."
echo "== build: linux-aarch64"
cmake --preset linux-aarch64 >/dev/null
cmake --build --preset linux-aarch64
echo "== test: linux-aarch64 (under qemu-aarch64)"
ctest --preset linux-aarch64 -j "$(nproc)"
