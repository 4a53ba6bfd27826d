#!/usr/bin/env bash
# Runs one test of the Windows-loader suite, a command and its arguments.
# The suite runs in its test step, scripts/test_steps/30-windows-loader.sh,
# which sets up Wine, starts one server per machine and sets
# VELK_WINE_SUITE=1; anywhere else the test is skipped (exit code 77).
if [ "${VELK_WINE_SUITE:-0}" != 1 ]; then
  echo "skipped: the Windows-loader suite runs in scripts/test_steps/30-windows-loader.sh"
  exit 77
fi
exec "$@"
