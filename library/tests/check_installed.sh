#!/usr/bin/env bash
# Installs a built tree into a temporary prefix, builds the consumer project
# against the installed CMake package nqx and runs it on a shipped trace; then
# imports the Python module from the prefix (when PYTHON is given).
#   check_installed.sh CMAKE BUILD_DIR CONSUMER_DIR EXAMPLES_DIR [PYTHON]
set -euo pipefail
cmake=$1 build=$2 consumer=$3 examples=$4 python=${5:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "installed library: $*"; exit 1; }
prefix=$scratch/prefix

"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "install failed"; }
"$cmake" -S "$consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; fail "the consumer does not configure"; }
"$cmake" --build "$scratch/consumer" >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; fail "the consumer does not build"; }

out=$scratch/power.nqx
expected="\"Power Spectrum \": 16 points from 0 Hz, 1 channel(s)
error: File '$out' exists"
actual=$("$scratch/consumer/app" "$examples/trace/power_spectrum.trc" "$out")
[ "$actual" = "$expected" ] || fail "the consumer printed
$actual
instead of
$expected"

if [ -n "$python" ]; then
  site=$prefix/lib/python3/dist-packages
  found=$(cd "$scratch" && PYTHONPATH=$site "$python" -c \
    "import nqx; f = nqx.open('$out'); print(nqx.__file__); print(f.data[0].y.shape)")
  [ "$found" = "$site/nqx/__init__.py
(1, 1, 1, 16)" ] || fail "the module from the prefix gave
$found"
fi
