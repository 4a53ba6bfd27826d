#!/usr/bin/env bash
# Linux aarch64: the module, the reference host, velkhost and the unit tests,
# cross-built with g++-aarch64-linux-gnu and run by CTest under qemu-aarch64,
# with the tree's release archive unpacked and run and its install tested.
# (This tree builds no Windows DLL: the native tree builds and tests them.)
# Packages: build.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."
echo "== build and test: linux-aarch64 (under qemu-aarch64)"
cmake --workflow --preset linux-aarch64
