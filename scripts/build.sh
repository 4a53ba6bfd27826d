#!/usr/bin/env bash
# Builds everything (the Windows DLLs, the native module, reference host,
# velkhost and tests) and runs the main job: velkhost loads the deliverable,
# the Windows ARM64 DLL, executes it under the ARM64 emulator and encodes a
# sample; then the native module does the same.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build_presets.sh
for module in build/windows-arm64/velkcodecs.dll build/native/velkcodecs.so; do
  echo "== build/native/velkhost $module EncodeBase64 < samples/message.txt"
  build/native/velkhost "$module" EncodeBase64 < samples/message.txt
  echo
done
echo "== the deliverable: build/windows-arm64/velkcodecs.dll"
