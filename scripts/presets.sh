#!/usr/bin/env bash
# The configure presets that scripts/build.sh and scripts/test.sh build, in
# order: the Windows DLLs first, since the native tests check them and run
# them emulated.
set -euo pipefail
echo windows-arm64 windows-x64 native
