#!/usr/bin/env bash
# Installs the module from a copy of the source tree with pip, offline, into a
# virtual environment that sees Debian's packages (numpy, setuptools,
# pybind11), as the README shows; checks that it imports from there with the
# project's version, reads and converts, that the programs are in the
# environment's bin and run, runs nqx-archive, declares the entry points and
# console scripts of pyproject.toml, and uninstalls (programs included).
#   check_pip_install.sh PYTHON SOURCE_DIR VERSION
set -euo pipefail
python=$1 source=$2 version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "pip install: $*"; exit 1; }

if ! "$python" -c 'import ensurepip, setuptools' 2>/dev/null; then
  echo "python3-venv or python3-setuptools is not installed"
  exit 77
fi

# A copy without the build trees, as a fresh clone has it: pip builds in it.
mkdir "$scratch/src"
tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$scratch/src" -xf -

"$python" -m venv --system-site-packages "$scratch/venv" || fail "python3 -m venv failed"
venv_python=$scratch/venv/bin/python
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4} "$venv_python" -m pip install \
  --no-build-isolation --no-index --no-cache-dir --disable-pip-version-check "$scratch/src" \
  >"$scratch/pip.log" 2>&1 || { cat "$scratch/pip.log"; fail "pip install failed"; }

mkdir "$scratch/run"
(cd "$scratch/run" &&
  "$venv_python" "$source/python/tests/check_distribution.py" "$scratch/venv/lib" "$version" \
    "$source/pyproject.toml" "$scratch/venv/bin" "$source/examples/nqx/spectrum.nqx" &&
  "$venv_python" -c 'import sys, nqx; [written] = nqx.convert_trace(sys.argv[1], "power.nqx")
assert nqx.open(written).data[0].y.shape == (1, 1, 1, 16)' "$source/examples/trace/power_spectrum.trc") ||
  fail "the installed module fails the checks above"

# The programs are in the environment's bin: a venv alone is a whole
# installation. They run from there, with nothing else on PATH, and write
# what the module writes.
for program in 270TONQX 10TONQX nqxdump; do
  [ -x "$scratch/venv/bin/$program" ] || fail "no program $program in the environment's bin"
  shown=$(env PATH="$scratch/venv/bin" "$program" --version) ||
    fail "$program from the environment's bin does not run"
  [ "$shown" = "$program revision B.00.01 (nqx $version)" ] || fail "$program --version shows '$shown'"
done
(cd "$scratch/run" && env PATH="$scratch/venv/bin" 270TONQX "$source/examples/trace/power_spectrum.trc" program.nqx &&
  cmp program.nqx power.nqx && env PATH="$scratch/venv/bin" nqxdump --check program.nqx >check.txt &&
  mkdir registers && cd registers && env PATH="$scratch/venv/bin" 10TONQX "$source/examples/register/waterfall.dat") ||
  fail "the installed programs fail"
grep -qx "program.nqx: sound" "$scratch/run/check.txt" || fail "nqxdump --check printed: $(cat "$scratch/run/check.txt")"
[ -s "$scratch/run/registers/5.DAT" ] || fail "10TONQX from the environment's bin wrote no 5.DAT"

# The console script nqx-archive and python -m nqx.archive run the installed package.
mkdir "$scratch/run/archive" && cp "$source/examples/trace/power_spectrum.trc" "$scratch/run/archive/"
(cd "$scratch/run" && env -u PYTHONPATH "$scratch/venv/bin/nqx-archive" -q archive converted >archive.txt &&
  env -u PYTHONPATH "$venv_python" -m nqx.archive -q archive converted >>archive.txt) ||
  fail "the installed nqx-archive failed: $(cat "$scratch/run/archive.txt")"
grep -qx "1 converted (1 NQX files), 0 up to date, 0 failed, 0 skipped" "$scratch/run/archive.txt" &&
  grep -qx "0 converted (0 NQX files), 1 up to date, 0 failed, 0 skipped" "$scratch/run/archive.txt" ||
  fail "the installed nqx-archive printed: $(cat "$scratch/run/archive.txt")"

"$venv_python" -m pip uninstall -y nqx >"$scratch/uninstall.log" 2>&1 || { cat "$scratch/uninstall.log"; fail "pip uninstall failed"; }
if (cd "$scratch/run" && "$venv_python" -c 'import nqx' 2>/dev/null); then
  fail "nqx still imports after pip uninstall"
fi
for program in 270TONQX 10TONQX nqxdump; do
  [ ! -e "$scratch/venv/bin/$program" ] || fail "$program stays in the environment's bin after pip uninstall"
done
