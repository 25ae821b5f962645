#!/usr/bin/env bash
# A program compiled for a standard older than C++20 gets, as its first
# error, the public headers' line that nqx needs C++20, for each public header.
#   check_cxx20_error.sh COMPILER INCLUDE_DIR HEADER...
set -euo pipefail
compiler=$1 include=$2
shift 2
for header in "$@"; do
  name=nqx/$(basename "$header")
  for standard in c++17 gnu++17 c++14; do
    if out=$(printf '#include <%s>\nint main() { return 0; }\n' "$name" |
             "$compiler" -std=$standard -fsyntax-only -I "$include" -x c++ - 2>&1); then
      echo "$name compiles with -std=$standard"; exit 1
    fi
    first=$(grep -m1 'error' <<<"$out")
    [[ $first == *'#error "nqx needs C++20: compile with -std=c++20 (or later)"'* ]] ||
      { echo "$name with -std=$standard: the first error is: $first"; exit 1; }
  done
done
