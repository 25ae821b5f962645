"""What the tests of the nqx module share: the built programs, the shipped
examples, and NQX files converted from them."""

import os
import pathlib
import subprocess

import pytest

EXAMPLES = pathlib.Path(os.environ["EXAMPLES_DIR"])
SOURCE_DIR = pathlib.Path(os.environ["SOURCE_DIR"])
NQXDUMP = os.environ["NQXDUMP"]
TRACE_PROGRAM = os.environ["TRACE_PROGRAM"]
REGISTER_PROGRAM = os.environ["REGISTER_PROGRAM"]
SPREAD_TOOL = os.environ["SOURCE_SPREAD_PROGRAM"]

TRACES = sorted((EXAMPLES / "trace").iterdir())
REGISTER_FILES = sorted((EXAMPLES / "register").iterdir())


def run(*command, cwd=None):
    return subprocess.run([str(c) for c in command], cwd=cwd, capture_output=True, text=True,
                          check=False)


def convert_with_programs(out_dir):
    """Every shipped trace and register file converted by the programs:
    {name of the source: [paths written]}."""
    written = {}
    for trace in TRACES:
        destination = out_dir / (trace.stem + ".nqx")
        result = run(TRACE_PROGRAM, "--", trace, destination)
        assert result.returncode == 0, result.stderr
        written[trace.name] = [destination]
    for source in REGISTER_FILES:
        folder = out_dir / source.stem
        folder.mkdir()
        result = run(REGISTER_PROGRAM, "--", source, cwd=folder)
        assert result.returncode == 0, result.stderr
        written[source.name] = sorted(folder.iterdir())
    return written


@pytest.fixture(scope="session")
def converted(tmp_path_factory):
    return convert_with_programs(tmp_path_factory.mktemp("programs"))


@pytest.fixture(scope="session")
def nqx_files(converted):
    """The shipped NQX examples and every file the programs write from the
    shipped sources."""
    files = sorted((EXAMPLES / "nqx").glob("*.nqx"))
    for paths in converted.values():
        files.extend(paths)
    return files


@pytest.fixture(scope="session")
def spread(tmp_path_factory):
    """Every source of the spread (nqxdump/tests/source_spread.h), converted
    by the library: [(what, path)]."""
    import nqx
    sources = tmp_path_factory.mktemp("spread")
    out = tmp_path_factory.mktemp("converted")
    result = run(SPREAD_TOOL, sources)
    assert result.returncode == 0, result.stderr
    converted = []
    for line in (sources / "spread.txt").read_text(encoding="latin-1").splitlines():
        name, what = line.split("\t")
        if name.endswith(".trc"):
            converted.append((what, nqx.convert_trace(sources / name, out / (name + ".nqx"))[0]))
        else:
            folder = out / name
            folder.mkdir()
            converted.extend((what, path) for path in nqx.convert_registers(sources / name, folder))
    assert len(converted) > 100
    return converted
