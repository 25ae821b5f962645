"""The metadata of the distribution nqx as an installed one carries it, for
the installs that pip does not make (cmake --install, the Debian package
python3-nqx), written from pyproject.toml so that every way of installing
declares the same entry points and console scripts.

    dist_info.py metadata PYPROJECT VERSION DIRECTORY
        writes DIRECTORY/nqx-VERSION.dist-info (METADATA and, where there
        are any, entry_points.txt) and removes that of any other version
    dist_info.py scripts PYPROJECT INTERPRETER PACKAGE_FROM_COMMAND DIRECTORY
        writes into DIRECTORY one console script per [project.scripts] entry,
        run by INTERPRETER, which imports the package nqx from
        PACKAGE_FROM_COMMAND (relative to the command's folder) first
"""

import pathlib
import shutil
import sys

try:
    import tomllib
except ImportError:  # before Python 3.11
    import tomli as tomllib


def project_of(pyproject):
    with open(pyproject, "rb") as stream:
        return tomllib.load(stream)["project"]


def metadata_text(project, version):
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version}"]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    license_text = project.get("license", {}).get("text")
    if license_text:
        lines.append(f"License: {license_text}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Requires-Dist: {requirement}" for requirement in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        for requirement in requirements:
            name, _, marker = requirement.partition(";")
            condition = f'({marker.strip()}) and extra == "{extra}"' if marker else f'extra == "{extra}"'
            lines.append(f"Requires-Dist: {name.strip()}; {condition}")
    return "\n".join(lines) + "\n"


def entry_points_text(project):
    groups = dict(project.get("entry-points", {}))
    if project.get("scripts"):
        groups = {"console_scripts": project["scripts"], **groups}
    return "".join(f"[{group}]\n" + "".join(f"{name} = {value}\n" for name, value in entries.items()) + "\n"
                   for group, entries in groups.items())


def write_metadata(pyproject, version, directory):
    project = project_of(pyproject)
    if "version" in project and project["version"] != version:
        sys.exit(f"dist_info.py: pyproject.toml says version {project['version']}, CMakeLists.txt {version}")
    name = project["name"]
    directory = pathlib.Path(directory)
    for old in directory.glob(f"{name}-*.dist-info"):
        shutil.rmtree(old)
    info = directory / f"{name}-{version}.dist-info"
    info.mkdir(parents=True)
    (info / "METADATA").write_text(metadata_text(project, version), encoding="utf-8")
    entry_points = entry_points_text(project)
    if entry_points:
        (info / "entry_points.txt").write_text(entry_points, encoding="utf-8")


SCRIPT = """\
#!{interpreter}
\"\"\"{name}: {module}.{function} as a command of its own.\"\"\"
import os
import sys

# The package nqx where this command's own installation keeps it comes first,
# whatever the interpreter's own search path holds.
package_dir = os.path.normpath(os.path.join(os.path.dirname(os.path.realpath(__file__)), "{package_from_command}"))
if os.path.isfile(os.path.join(package_dir, "nqx", "__init__.py")) and package_dir not in sys.path:
    sys.path.insert(0, package_dir)

from {module} import {function}  # noqa: E402

sys.exit({function}())
"""


def write_scripts(pyproject, interpreter, package_from_command, directory):
    directory = pathlib.Path(directory)
    if directory.exists():
        shutil.rmtree(directory)
    directory.mkdir(parents=True)
    for name, value in project_of(pyproject).get("scripts", {}).items():
        module, _, function = value.partition(":")
        script = directory / name
        script.write_text(SCRIPT.format(interpreter=interpreter, name=name, module=module, function=function,
                                        package_from_command=package_from_command), encoding="utf-8")
        script.chmod(0o755)


if __name__ == "__main__":
    commands = {"metadata": write_metadata, "scripts": write_scripts}
    arguments = {"metadata": 3, "scripts": 4}
    if len(sys.argv) < 2 or sys.argv[1] not in commands or len(sys.argv) != 2 + arguments[sys.argv[1]]:
        sys.exit(__doc__)
    commands[sys.argv[1]](*sys.argv[2:])
