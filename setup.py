"""Builds the extension nqx._nqx with the project's own CMake build, so that
`pip install .` compiles exactly what the CMake build compiles: configures a
Release build without tests for the interpreter that runs pip, builds the
module's target and the programs (270TONQX, 10TONQX, nqxdump) and copies the
module into the package; the programs go into the environment's bin, so that
a virtual environment alone is a whole installation. Metadata is in
pyproject.toml; the version is the one CMakeLists.txt sets."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent

# The programs, each with the folder of the CMake build that makes it; pip
# installs them into the environment's bin from build/programs (as data
# files: they are executables, not scripts).
PROGRAMS = {"270TONQX": "trace", "10TONQX": "register", "nqxdump": "nqxdump"}
PROGRAMS_DIR = "build/programs"


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"^project\(\s*\w+\s+VERSION\s+([0-9][0-9.]*)", text, re.MULTILINE)
    if not match:
        sys.exit("setup.py: no project(... VERSION x.y.z) in CMakeLists.txt")
    return match.group(1)


def pybind11_cmake_options():
    """Points CMake at the pybind11 that the interpreter imports, where it has
    one (python3-pybind11, or pip's in an isolated build); otherwise CMake
    looks for pybind11-dev."""
    try:
        import pybind11
    except ImportError:
        return []
    return [f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"]


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
            "-DNQX_PYTHON=ON", "-DNQX_PYTHON_REQUIRED=ON",
            f"-DPython_EXECUTABLE={sys.executable}",
            *pybind11_cmake_options(),
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        targets = ["nqx_python", *PROGRAMS]
        subprocess.run(["cmake", "--build", str(build), "--target", *targets, "-j", jobs], check=True)
        programs = ROOT / PROGRAMS_DIR
        programs.mkdir(parents=True, exist_ok=True)
        for program, folder in PROGRAMS.items():
            shutil.copy2(build / folder / program, programs / program)

        name = pathlib.Path(self.get_ext_filename(ext.name)).name
        built = build / "python" / "nqx" / name
        if not built.is_file():
            sys.exit(f"setup.py: the build made no {built}")
        destination = pathlib.Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, destination)


setup(
    version=project_version(),
    ext_modules=[Extension("nqx._nqx", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    data_files=[("bin", [f"{PROGRAMS_DIR}/{program}" for program in PROGRAMS])],
)
