"""The README's Python samples print what the README shows under them."""

import contextlib
import io
import os
import subprocess

import pytest

from conftest import EXAMPLES, NQXDUMP, SOURCE_DIR


def samples(section, marks=("import nqx", "nqx.open(")):
    """(code, shown output) of every indented block of a section of the
    README that holds one of the marks (that imports nqx), with the indented
    block after it."""
    lines = (SOURCE_DIR / "README.md").read_text().splitlines()
    start = lines.index(section)
    blocks, block = [], []
    for line in lines[start + 1:]:
        if line.startswith("## ") or line.startswith("### ") or line.startswith("Two scripts"):
            if block:
                blocks.append("\n".join(block).strip("\n"))
            break
        if line.startswith("    ") or (line == "" and block):
            block.append(line[4:])
        elif block:
            blocks.append("\n".join(block).strip("\n"))
            block = []
    pairs = []
    for i, text in enumerate(blocks):
        if any(mark in text for mark in marks) and "PYTHONPATH" not in text:
            pairs.append((text, blocks[i + 1]))
    return pairs


def test_readme_python_samples(tmp_path):
    found = samples("### Python")
    assert len(found) == 3
    writing = samples("### Writing")
    assert len(writing) == 1
    found += writing
    exports = samples("### Exports: netCDF, HDF5, MAT")
    assert len(exports) == 1
    found += exports
    os.symlink(EXAMPLES, tmp_path / "examples")
    here = os.getcwd()
    os.chdir(tmp_path)
    try:
        scope = {}
        for code, shown in found:
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                exec(compile(code, "README.md", "exec"), scope)
            assert out.getvalue().rstrip("\n") == shown
    finally:
        os.chdir(here)


def test_readme_reads_the_csv_of_nqxdump_with_pandas(tmp_path):
    pytest.importorskip("pandas")
    (sample,) = samples("## nqxdump", marks=("import pandas",))
    csv = subprocess.run([NQXDUMP, "--csv", EXAMPLES / "nqx" / "waterfall.nqx"], capture_output=True, check=True)
    (tmp_path / "waterfall.csv").write_bytes(csv.stdout)
    here = os.getcwd()
    os.chdir(tmp_path)
    try:
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            exec(compile(sample[0], "README.md", "exec"), {})
        assert out.getvalue().rstrip("\n") == sample[1]
    finally:
        os.chdir(here)
