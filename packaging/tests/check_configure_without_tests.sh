#!/usr/bin/env bash
# Configures the project with -DBUILD_TESTING=OFF where GoogleTest cannot be
# found: installing the programs must not need it.
#   check_configure_without_tests.sh CMAKE SOURCE_DIR
set -euo pipefail
cmake=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! "$cmake" -S "$source" -B "$scratch" --no-warn-unused-cli -DBUILD_TESTING=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch.log" 2>&1; then
  cat "$scratch.log"; rm -f "$scratch.log"
  echo "configuring with -DBUILD_TESTING=OFF fails: a test target outside if(BUILD_TESTING)?"
  exit 1
fi
rm -f "$scratch.log"
