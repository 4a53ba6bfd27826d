#!/usr/bin/env bash
# Builds everything, packs the release and runs the main job.
#
# Builds the native tree (the module as velkcodecs.so, the reference host,
# velkhost, the tests, and both Windows DLLs as its sub-builds, in
# build/native/windows-arm64 and build/native/windows-x64) and the Linux
# aarch64 tree, then the package step of each: the release archives and
# their symbols archives. Then the main job: velkhost loads the
# deliverable, the Windows ARM64 DLL, runs it under the CPU emulator and
# encodes samples/message.txt, and the native module does the same.
# Installs what is missing first (scripts/deps/build.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh build
for preset in native linux-aarch64; do
  echo "== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  cmake --build --preset "$preset" --target package
done
for module in build/native/windows-arm64/velkcodecs.dll build/native/velkcodecs.so \
  build/native/macos-universal/velkcodecs.dylib; do
  echo "== build/native/velkhost $module EncodeBase64 samples/message.txt"
  build/native/velkhost "$module" EncodeBase64 samples/message.txt
  echo
done
echo "== the deliverable: build/native/windows-arm64/velkcodecs.dll"
echo "== release archives (each with its -symbols archive and a .sha256 beside it):"
ls build/native/velkcodecs-*.tar.gz build/native/windows-*/velkcodecs-*.zip \
  build/native/macos-universal/velkcodecs-*.tar.gz build/linux-aarch64/velkcodecs-*.tar.gz
