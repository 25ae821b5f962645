"""The example scripts of examples/python, run as a user runs them."""

import os
import pathlib
import shutil
import subprocess
import sys

import matplotlib.image
import pytest

from conftest import EXAMPLES, REGISTER_FILES, TRACES

SCRIPTS = EXAMPLES / "python"


def run_script(name, *arguments, cwd, extra_path=()):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([*map(str, extra_path), env["PYTHONPATH"]])
    env.pop("DISPLAY", None)
    return subprocess.run([sys.executable, str(SCRIPTS / name), *map(str, arguments)], cwd=cwd,
                          env=env, capture_output=True, text=True, check=False, timeout=120)


def test_plot_waterfall_writes_a_png(tmp_path):
    result = run_script("plot_waterfall.py", "-o", "scans.png", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "scans.png: 3 scans of 5.DAT\n"
    png = tmp_path / "scans.png"
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    image = matplotlib.image.imread(png)
    assert image.shape[:2] == (450, 800)
    assert image.std() > 0.05  # more than a blank canvas
    assert sorted(p.name for p in tmp_path.iterdir()) == ["scans.png"]


def test_plot_waterfall_refuses_a_file_without_waterfall(tmp_path):
    linear = next(p for p in REGISTER_FILES if p.name == "linear.dat")
    result = run_script("plot_waterfall.py", linear, cwd=tmp_path)
    assert result.returncode == 1
    assert result.stderr == f"plot_waterfall.py: {linear} holds no register with more than one scan\n"


def archive_with_a_damaged_file(tmp_path):
    """The shipped trace and register files under other names and folders,
    and a cut trace file."""
    src = tmp_path / "archive"
    (src / "2023" / "rig").mkdir(parents=True)
    for source in TRACES:
        shutil.copy(source, src / "2023" / (source.stem + ".raw"))
    for source in REGISTER_FILES:
        shutil.copy(source, src / "2023" / "rig" / source.name)
    shutil.copy(EXAMPLES / "nqx" / "octave.nqx", src / "not_a_source.nqx")
    (src / "notes.txt").write_text("not a measurement\n")
    (src / "cut.raw").write_bytes(TRACES[0].read_bytes()[:200])
    return src


def test_convert_archive_mirrors_the_tree_and_names_what_failed(tmp_path, converted):
    src = archive_with_a_damaged_file(tmp_path)
    out = tmp_path / "nqx"
    # The plain counts are shown when tqdm cannot be imported.
    no_tqdm = tmp_path / "no_tqdm"
    no_tqdm.mkdir()
    (no_tqdm / "tqdm.py").write_text("raise ImportError('hidden for the test')\n")
    result = run_script("convert_archive.py", src, out, "-j", "2", cwd=tmp_path, extra_path=[no_tqdm])
    assert result.returncode == 1, result.stderr
    sources = len(TRACES) + len(REGISTER_FILES)
    lines = result.stdout.splitlines()
    assert lines[0] == f"{sources} converted ({sources} NQX files), 0 up to date, 1 failed"
    assert lines[1].startswith(f"  {src / 'cut.raw'}: File error on '{src / 'cut.raw'}'")
    assert len(lines) == 2
    assert result.stderr.splitlines()[-1] == f"{sources + 1}/{sources + 1} converted"

    for trace in TRACES:
        output = out / "2023" / (trace.stem + ".nqx")
        assert output.read_bytes() == converted[trace.name][0].read_bytes()
    for source in REGISTER_FILES:
        folder = out / "2023" / "rig" / source.stem
        assert sorted(folder.iterdir()) == [folder / p.name for p in converted[source.name]]
        for program_output in converted[source.name]:
            assert (folder / program_output.name).read_bytes() == program_output.read_bytes()
    assert not (out / "cut.nqx").exists()
    assert not (out / "not_a_source.nqx").exists()

    # Run again: every output is newer than its source, only the cut file is tried.
    times = {p: p.stat().st_mtime_ns for p in out.rglob("*") if p.is_file()}
    again = run_script("convert_archive.py", src, out, cwd=tmp_path)
    assert again.returncode == 1
    assert again.stdout.splitlines()[0] == f"0 converted (0 NQX files), {sources} up to date, 1 failed"
    assert times == {p: p.stat().st_mtime_ns for p in out.rglob("*") if p.is_file()}

    # A source changed after its output is converted again.
    (src / "cut.raw").unlink()
    changed = src / "2023" / (TRACES[0].stem + ".raw")
    os.utime(changed, ns=(max(times.values()) + 10**9,) * 2)
    third = run_script("convert_archive.py", src, out, cwd=tmp_path)
    assert third.returncode == 0, third.stdout
    assert third.stdout == f"1 converted (1 NQX files), {sources - 1} up to date, 0 failed\n"


def test_convert_archive_passes_over_what_is_not_a_regular_file(tmp_path):
    """A FIFO (which would block an open), a link loop and a dangling link are
    not sources; the run converts the rest and ends."""
    src = tmp_path / "archive"
    src.mkdir()
    shutil.copy(TRACES[0], src / "run.trc")
    os.mkfifo(src / "pipe.trc")
    (src / "loop").symlink_to(".")
    (src / "dangling.trc").symlink_to(tmp_path / "nowhere")
    result = run_script("convert_archive.py", src, tmp_path / "out", "-j", "1", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "1 converted (1 NQX files), 0 up to date, 0 failed\n"
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["run.nqx"]


def test_convert_archive_refuses_a_missing_directory(tmp_path):
    result = run_script("convert_archive.py", tmp_path / "none", tmp_path / "out", cwd=tmp_path)
    assert result.returncode == 1
    assert result.stderr == f"convert_archive.py: '{tmp_path / 'none'}' is not a directory\n"
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("name", ["plot_waterfall.py", "convert_archive.py"])
def test_a_missing_module_is_named_with_the_way_to_find_it(name, tmp_path):
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    result = subprocess.run([sys.executable, str(SCRIPTS / name), "a", "b"], cwd=tmp_path, env=env,
                            capture_output=True, text=True, check=False, timeout=60)
    assert result.returncode == 1
    assert result.stderr == (f"{name}: No module named 'nqx': put the nqx package on PYTHONPATH "
                             "(<build>/python or <prefix>/lib/python3/dist-packages) and run the "
                             "python3 it was built for\n")
