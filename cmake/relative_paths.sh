#!/usr/bin/env bash
# Compiler launcher of the Windows builds (cmake/reproducible.cmake): runs
# the compiler with FROM replaced by TO in every argument, so that it sees
# the source folder by a relative path only.
#
#   relative_paths.sh FROM TO COMPILER ARGS...
from=$1
to=$2
shift 2
args=()
for arg in "$@"; do
  args+=("${arg//"$from"/"$to"}")
done
exec "${args[@]}"
