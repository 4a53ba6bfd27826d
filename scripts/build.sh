#!/usr/bin/env bash
# Builds everything (the native module, reference host, velkhost and tests;
# the Windows DLLs) and runs the main job: velkhost loads the built module
# and encodes a sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build_presets.sh
echo "== velkhost build/native/velkcodecs.so EncodeBase64 < samples/message.txt"
build/native/velkhost build/native/velkcodecs.so EncodeBase64 < samples/message.txt
echo
echo "== the deliverable: build/windows-arm64/velkcodecs.dll"
