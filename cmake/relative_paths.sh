#!/usr/bin/env bash
# Compiler launcher of the Windows builds (cmake/reproducible.cmake): runs
# the compiler with the folder FROM written as TO in every argument (FROM
# followed by "/" or ending the argument), so that it sees the source folder
# by a relative path only.
#
#   relative_paths.sh FROM TO COMPILER ARGS...
from=$1
to=$2
shift 2
args=()
for arg in "$@"; do
  arg=${arg//"$from/"/"$to/"}
  [[ "$arg" == *"$from" ]] && arg=${arg%"$from"}$to
  args+=("$arg")
done
exec "${args[@]}"
