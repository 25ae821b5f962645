"""nqx.convert_trace and nqx.convert_registers write what the programs write."""

import pathlib

import pytest

import nqx
from conftest import REGISTER_FILES, REGISTER_PROGRAM, TRACE_PROGRAM, TRACES, run


@pytest.mark.parametrize("trace", TRACES, ids=lambda p: p.name)
def test_trace_bytes_equal_the_programs(trace, converted, tmp_path):
    destination = tmp_path / "out.nqx"
    assert nqx.convert_trace(trace, destination) == [str(destination)]
    assert destination.read_bytes() == converted[trace.name][0].read_bytes()


@pytest.mark.parametrize("source", REGISTER_FILES, ids=lambda p: p.name)
def test_register_files_equal_the_programs(source, converted, tmp_path):
    written = nqx.convert_registers(source, tmp_path)
    expected = converted[source.name]
    assert [pathlib.Path(p).name for p in written] == [p.name for p in expected]
    for path, program_path in zip(written, expected):
        assert pathlib.Path(path).parent == tmp_path
        assert pathlib.Path(path).read_bytes() == program_path.read_bytes()


def test_points_and_directions_as_the_p_option_sets_them(tmp_path):
    source = next(p for p in REGISTER_FILES if p.name == "linear.dat")
    program_dir = tmp_path / "program"
    program_dir.mkdir()
    result = run(REGISTER_PROGRAM, "/P:0,7,3", "/P:1,-4,8", "--", source, cwd=program_dir)
    assert result.returncode == 0, result.stderr
    for points in ({0: (7, "Z"), 1: (-4, "TY")}, [(7, 3), (-4, 8)]):
        out = tmp_path / f"function{len(list(tmp_path.iterdir()))}"
        out.mkdir()
        (path,) = nqx.convert_registers(source, out, points=points)
        assert pathlib.Path(path).read_bytes() == (program_dir / pathlib.Path(path).name).read_bytes()
        channels = nqx.open(path).channels
        assert [(c["point_number"], c["direction"]) for c in channels] == [(7, 3), (-4, 8)]


@pytest.mark.parametrize("points", [{2: (1, 0)}, {0: (1, 10)}, {0: (1, "up")}, [(70000, 0)]])
def test_points_outside_what_a_file_holds_are_refused(points, tmp_path):
    with pytest.raises(ValueError):
        nqx.convert_registers(REGISTER_FILES[0], tmp_path, points=points)
    assert list(tmp_path.iterdir()) == []


def test_failures_raise_the_programs_error_text_and_keep_existing_files(tmp_path):
    taken = tmp_path / "taken.nqx"
    taken.write_bytes(b"keep")
    with pytest.raises(nqx.Error) as raised:
        nqx.convert_trace(TRACES[0], taken)
    assert str(raised.value) == f"File '{taken}' exists"
    assert taken.read_bytes() == b"keep"
    nqx.convert_trace(TRACES[0], taken, overwrite=True)
    assert nqx.check(taken) == []

    with pytest.raises(nqx.Error, match=r"^File open of '.*missing.dat' failed: No such file or directory$"):
        nqx.convert_registers(tmp_path / "missing.dat", tmp_path)
    program = run(TRACE_PROGRAM, "--", REGISTER_FILES[0], tmp_path / "b.nqx")
    assert program.returncode == 1
    with pytest.raises(nqx.Error) as raised:
        nqx.convert_trace(REGISTER_FILES[0], tmp_path / "b.nqx")
    assert f"270TONQX: {raised.value}\n" == program.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["taken.nqx"]


@pytest.mark.parametrize("sync_folder", [True, False])
def test_each_file_is_synced_and_its_folder_only_when_asked(sync_folder, tmp_path):
    # A caller that renames the files elsewhere syncs the folders itself.
    import shutil
    import subprocess
    import sys
    if not shutil.which("strace"):
        pytest.skip("no strace")
    script = ("import sys, nqx\n"
              "nqx.convert_trace(sys.argv[1], sys.argv[3] + '/run.nqx', sync_folder=sys.argv[4] == 'True')\n"
              "nqx.convert_registers(sys.argv[2], sys.argv[3], sync_folder=sys.argv[4] == 'True')\n")
    out = tmp_path / "out"
    out.mkdir()
    traced = subprocess.run(["strace", "-f", "-qq", "-y", "-e", "trace=fsync,fdatasync,syncfs", "-o",
                             str(tmp_path / "syncs"), sys.executable, "-c", script, str(TRACES[0]),
                             str(REGISTER_FILES[0]), str(out), str(sync_folder)],
                            capture_output=True, text=True, check=False)
    assert traced.returncode == 0, traced.stderr
    synced = [line.split("<", 1)[1].split(">", 1)[0] for line in (tmp_path / "syncs").read_text().splitlines()
              if "sync(" in line]
    assert len(list(out.iterdir())) == 2
    # Each file once (as the temporary file that takes its name), the folder once per call when asked.
    assert [s for s in synced if s != str(out)] == [s for s in synced if s.startswith(str(out) + "/")]
    assert len(synced) - synced.count(str(out)) == 2
    assert synced.count(str(out)) == (2 if sync_folder else 0)
