#!/usr/bin/env bash
# Installs the module from a copy of the source tree with pip, offline, into a
# virtual environment that sees Debian's packages (numpy, setuptools,
# pybind11), as the README shows; checks that it imports from there with the
# project's version, reads and converts, declares the entry points and console
# scripts of pyproject.toml, and uninstalls.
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
(cd "$scratch/run" && "$venv_python" - "$scratch/venv" "$version" "$source" <<'PYTHON') || fail "the installed module fails the checks above"
import importlib.metadata
import pathlib
import sys
import tomllib

import nqx

venv, version, source = pathlib.Path(sys.argv[1]), sys.argv[2], pathlib.Path(sys.argv[3])
where = pathlib.Path(nqx.__file__)
assert where.is_relative_to(venv / "lib"), f"nqx imported from {where}, not from the environment"
installed = importlib.metadata.version("nqx")
assert nqx.__version__ == version == installed, (nqx.__version__, version, installed)

spectrum = nqx.open(source / "examples/nqx/spectrum.nqx")
assert spectrum.data and spectrum.data[0].y.size > 0, spectrum
[written] = nqx.convert_trace(source / "examples/trace/power_spectrum.trc", "power.nqx")
assert nqx.open(written).data[0].y.shape == (1, 1, 1, 16), written

project = tomllib.loads((source / "pyproject.toml").read_text())["project"]
declared = {(group, name, value) for group, entries in project.get("entry-points", {}).items()
            for name, value in entries.items()}
declared |= {("console_scripts", name, value) for name, value in project.get("scripts", {}).items()}
found = {(e.group, e.name, e.value) for e in importlib.metadata.distribution("nqx").entry_points}
assert declared <= found, f"entry points missing: {sorted(declared - found)}"
for name in project.get("scripts", {}):
    assert (venv / "bin" / name).is_file(), f"no console script {name}"
PYTHON

"$venv_python" -m pip uninstall -y nqx >"$scratch/uninstall.log" 2>&1 || { cat "$scratch/uninstall.log"; fail "pip uninstall failed"; }
if (cd "$scratch/run" && "$venv_python" -c 'import nqx' 2>/dev/null); then
  fail "nqx still imports after pip uninstall"
fi
