#!/usr/bin/env bash
# Installs a built tree into a temporary ~/.local (HOME is a temporary folder),
# builds the consumer project (the README's sample) against the installed
# CMake package nqx and runs it on the shipped waterfall twice, and checks
# that nqx.pc names that prefix. With PYTHON: checks that the install put the
# module where that Python looks for ~/.local and said so, imports it without
# PYTHONPATH, does the same for a virtual environment as the prefix, and
# checks that the README shows the project and its output as they are.
#   check_installed.sh CMAKE BUILD_DIR CONSUMER_DIR EXAMPLES_DIR README [PYTHON]
set -euo pipefail
cmake=$1 build=$2 consumer=$3 examples=$4 readme=$5 python=${6:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "installed library: $*"; exit 1; }
export HOME=$scratch/home
prefix=$HOME/.local

"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "install failed"; }
pc=$(find "$prefix/lib" -name nqx.pc)
if command -v pkg-config >/dev/null; then
  [ "$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable=prefix nqx)" = "$prefix" ] ||
    fail "$pc names another prefix: $(cat "$pc")"
fi
"$cmake" -S "$consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; fail "the consumer does not configure"; }
"$cmake" --build "$scratch/consumer" >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; fail "the consumer does not build"; }

# Converts and reads the waterfall; the second run finds 5.DAT there.
mkdir "$scratch/run"
(cd "$scratch/run" && "$scratch/consumer/spectra" "$examples/register/waterfall.dat") >"$scratch/first.txt" ||
  fail "the consumer failed: $(cat "$scratch/first.txt")"
if (cd "$scratch/run" && "$scratch/consumer/spectra" "$examples/register/waterfall.dat") >"$scratch/second.txt" 2>&1; then
  fail "the consumer replaced the file it wrote"
fi
grep -q '^5.DAT: "Auto Pwr Spec", 3 scans of 512 points' "$scratch/first.txt" ||
  fail "the consumer printed: $(cat "$scratch/first.txt")"

[ -n "$python" ] || exit 0
# Where the install said the module is, and that Python finds it there.
version=$("$python" -c 'import sys; print(f"{sys.version_info[0]}.{sys.version_info[1]}")')
site=$prefix/lib/python$version/site-packages
grep -qxF -- "-- Python module nqx: in $site, where $python finds it" "$scratch/install.log" ||
  fail "the install did not say that $python finds the module in $site: $(grep 'Python module' "$scratch/install.log")"
found=$(cd "$scratch/run" && "$python" -c \
  "import nqx; f = nqx.open('5.DAT'); print(nqx.__file__); print(f.data[0].y.shape)")
[ "$found" = "$site/nqx/__init__.py
(3, 1, 1, 512)" ] || fail "the module from the prefix gave
$found"

# A virtual environment as the prefix: its own python3 finds the module.
venv=$scratch/venv
if "$python" -m venv --system-site-packages --without-pip "$venv" 2>/dev/null; then
  "$cmake" --install "$build" --prefix "$venv" --component python >"$scratch/venv.log" 2>&1 ||
    { cat "$scratch/venv.log"; fail "install into a virtual environment failed"; }
  grep -qxF -- "-- Python module nqx: in $venv/lib/python$version/site-packages, where $venv/bin/python3 finds it" \
    "$scratch/venv.log" || fail "the install into a virtual environment said: $(grep 'Python module' "$scratch/venv.log")"
  "$venv/bin/python3" -c "import nqx, sys; assert nqx.__file__.startswith(sys.prefix), nqx.__file__" ||
    fail "the virtual environment's python3 does not import its nqx"
fi

# The command nqx-archive finds the module under its own prefix, without PYTHONPATH.
mkdir -p "$scratch/archive"
cp "$examples/trace/power_spectrum.trc" "$examples/register/waterfall.dat" "$scratch/archive/"
summary=$(env -u PYTHONPATH "$prefix/bin/nqx-archive" -q -j 2 "$scratch/archive" "$scratch/nqx") ||
  fail "nqx-archive failed: $summary"
[ "$summary" = "2 converted (2 NQX files), 0 up to date, 0 failed, 0 skipped
Ran in 2 local worker processes" ] &&
  [ -f "$scratch/nqx/waterfall/5.DAT" ] && [ -f "$scratch/nqx/catalog.csv" ] ||
  fail "nqx-archive printed: $summary"

"$python" - "$readme" "$consumer" "$scratch/first.txt" "$scratch/second.txt" <<'PYTHON' || fail "the README differs"
import pathlib
import sys

readme = pathlib.Path(sys.argv[1]).read_text()
def indented(text):
    return "\n".join("    " + line if line else "" for line in text.rstrip("\n").split("\n"))
shown = [pathlib.Path(sys.argv[2]) / "CMakeLists.txt", pathlib.Path(sys.argv[2]) / "spectra.cpp",
         *map(pathlib.Path, sys.argv[3:])]
for path in shown:
    if indented(path.read_text()) not in readme:
        sys.exit(f"the README does not show {path.name} as it is:\n{path.read_text()}")
PYTHON
