"""The example scripts of examples/python, run as a user runs them."""

import os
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


def argument_texts(help_text):
    """The text of every argument in an argparse help, its wrapped lines joined."""
    texts, section = [], False
    for line in help_text.splitlines():
        if line.endswith(":") and not line.startswith(" "):
            section = True  # "positional arguments:", "options:"
        elif section and line.startswith("  ") and not line.startswith("   "):
            texts.append(line.strip().split("  ", 1)[1].strip() if "  " in line.strip() else "")
        elif section and line.strip() and texts:
            texts[-1] = (texts[-1] + " " + line.strip()).strip()
    return texts


@pytest.mark.parametrize("name", ["plot_waterfall.py", "convert_archive.py"])
def test_help_is_whole_sentences(tmp_path, name):
    result = run_script(name, "--help", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    description = " ".join(result.stdout.split("\n\n")[1].split())
    texts = argument_texts(result.stdout)
    assert len(texts) >= 3
    for text in [description, *texts]:
        assert text[:1].isupper() and text.endswith("."), text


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


def test_convert_archive_counts_the_catalog(tmp_path):
    src = tmp_path / "archive"
    (src / "rig").mkdir(parents=True)
    for source in TRACES:
        shutil.copy(source, src / source.name)
    for source in REGISTER_FILES:
        shutil.copy(source, src / "rig" / source.name)
    (src / "cut.trc").write_bytes(TRACES[0].read_bytes()[:200])
    (src / "notes.txt").write_text("not a measurement\n")
    result = run_script("convert_archive.py", src, tmp_path / "nqx", "-j", "2", cwd=tmp_path)
    assert result.returncode == 1, result.stderr
    lines = result.stdout.splitlines()
    assert [line.split() for line in lines[:5]] == [
        ["kind", "status"], ["other", "skipped", "1"], ["register", "converted", str(len(REGISTER_FILES))],
        ["trace", "converted", str(len(TRACES))], ["failed", "1"]]
    assert lines[5].startswith(f"cut.trc: File error on '{src / 'cut.trc'}': unexpected end of file")
    assert len(lines) == 6


@pytest.mark.parametrize("name", ["plot_waterfall.py", "convert_archive.py"])
def test_a_missing_module_is_named_with_the_way_to_find_it(name, tmp_path):
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    result = subprocess.run([sys.executable, str(SCRIPTS / name), "a", "b"], cwd=tmp_path, env=env,
                            capture_output=True, text=True, check=False, timeout=60)
    assert result.returncode == 1
    assert result.stderr == (f"{name}: No module named 'nqx': put the nqx package on PYTHONPATH "
                             "(<build>/python or <prefix>/lib/python3/dist-packages) and run the "
                             "python3 it was built for\n")
