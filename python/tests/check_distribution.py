"""Checks the distribution nqx that the running interpreter imports, as an
install (pip, cmake --install, the Debian package) leaves it: the package is
imported from below WHERE; its __version__, its metadata's version and
VERSION are one; it declares exactly the entry points and console scripts of
PYPROJECT; each console script is in SCRIPTS (starting with SHEBANG where one
is given); and it reads NQX_FILE.

    check_distribution.py WHERE VERSION PYPROJECT SCRIPTS NQX_FILE [SHEBANG]
"""

import importlib.metadata
import pathlib
import sys
import tomllib

import nqx


def main(where, version, pyproject, scripts, nqx_file, shebang=None):
    imported = pathlib.Path(nqx.__file__).resolve()
    where = pathlib.Path(where).resolve()
    assert imported.is_relative_to(where), f"nqx is imported from {imported}, not from below {where}"
    installed = importlib.metadata.version("nqx")
    assert nqx.__version__ == version == installed, f"versions {nqx.__version__}, {installed}, not {version}"

    project = tomllib.loads(pathlib.Path(pyproject).read_text())["project"]
    declared = {(group, name, value) for group, entries in project.get("entry-points", {}).items()
                for name, value in entries.items()}
    declared |= {("console_scripts", name, value) for name, value in project.get("scripts", {}).items()}
    found = {(e.group, e.name, e.value) for e in importlib.metadata.distribution("nqx").entry_points}
    assert declared == found, f"entry points declared {sorted(declared)}, installed {sorted(found)}"
    for name in project.get("scripts", {}):
        script = pathlib.Path(scripts) / name
        assert script.is_file(), f"no console script {script}"
        first = script.read_text().splitlines()[0]
        assert shebang is None or first == shebang, f"{script} starts with {first}, not {shebang}"

    data = nqx.open(nqx_file).data
    assert data and data[0].y.size > 0, f"{nqx_file} gives {data}"


if __name__ == "__main__":
    if len(sys.argv) not in (6, 7):
        sys.exit(__doc__)
    main(*sys.argv[1:])
