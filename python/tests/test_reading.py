"""nqx.open and nqx.check on shipped and converted files, and on damaged ones."""

import csv
import io
import math
import os
import pathlib
import re
import threading
import time

import numpy as np
import pytest

import nqx
from conftest import EXAMPLES, NQXDUMP, SOURCE_DIR, run

COLUMN = re.compile(r"d(\d+)\.v(\d+)\.s(\d+)(?:\.(re|im))?$")


def csv_columns(path):
    """nqxdump --csv --all-points of a file: {column name: [numbers]}, rows
    that are not numbers left out."""
    result = run(NQXDUMP, "--csv", "--all-points", path)
    assert result.returncode == 0, result.stderr
    rows = list(csv.reader(io.StringIO(result.stdout)))
    names = rows[0]
    columns = {name: [] for name in names}
    for row in rows[1:]:
        try:
            float(row[0])
        except ValueError:
            continue
        for name, cell in zip(names, row):
            if cell != "":
                columns[name].append(float(cell))
    return columns


def test_values_equal_what_nqxdump_exports(nqx_files):
    assert len(nqx_files) >= 10
    for path in nqx_files:
        f = nqx.open(path)
        columns = csv_columns(path)
        compared = 0
        for name, numbers in columns.items():
            if name in ("x", "d0.x"):
                np.testing.assert_array_equal(f.data[0].x, numbers, err_msg=f"{path} {name}")
                continue
            m = COLUMN.match(name)
            assert m, f"{path}: column {name}"
            d, ordinal, scan, part = int(m[1]), int(m[2]), int(m[3]), m[4]
            data = f.data[d]
            rows = data.header["row_count"]
            values = data.y[scan, ordinal % rows, ordinal // rows]
            if part == "re":
                values = values.real
            elif part == "im":
                values = values.imag
            expected = np.array(numbers, dtype=np.float64).astype(np.float32)
            np.testing.assert_array_equal(values, expected, err_msg=f"{path} {name}")
            compared += 1
        # One column per vector, scan and part: every value was compared.
        assert compared == sum(d.y.size // d.header["point_count"] * (2 if d.is_complex else 1)
                               for d in f.data), path


def test_waterfall_has_one_vector_per_scan(converted):
    (path,) = converted["waterfall.dat"]
    f = nqx.open(path)
    (data,) = f.data
    scans = f.scan_header["scan_count"]
    assert scans == 3
    assert data.y.shape == (3, 1, 1, data.header["point_count"])
    assert f.file_header["producer_code"] == 3
    assert [c["point_number"] for c in f.channels] == [1, 2]
    # The scans differ: each is its own measurement.
    assert not np.array_equal(data.y[0], data.y[1])


@pytest.mark.parametrize("name, dtype", [
    ("spectrum.nqx", np.complex64),
    ("waterfall.nqx", np.complex64),
    ("octave.nqx", np.float32),
])
def test_complex_values_are_complex64(name, dtype):
    (data,) = nqx.open(EXAMPLES / "nqx" / name).data
    assert data.y.dtype == dtype
    assert data.is_complex == (dtype == np.complex64)
    assert data.x.dtype == np.float64
    assert data.x.shape == (data.header["point_count"],)


def test_octave_x_is_logarithmic():
    (data,) = nqx.open(EXAMPLES / "nqx" / "octave.nqx").data
    h = data.header
    assert h["x_spacing"] == 1
    assert data.x_unit == "Hz"
    expected = h["x_start"] * h["x_increment"] ** np.arange(h["point_count"])
    np.testing.assert_allclose(data.x, expected, rtol=1e-12)
    assert math.isclose(data.x[1] / data.x[0], h["x_increment"])


def test_records_by_name(converted):
    f = nqx.open(converted["power_spectrum.trc"][0])
    assert f.file_header["producer_code"] == -3
    assert f.file_header["data_header_offset"] == 206
    assert f.measurement["record_type"] == 11
    assert f.channels[0]["instrument_model"] == "KV48270D"
    assert set(f.channels[0]["eu_unit"]) == {"label", "factor", "exponents"}
    assert f.data[0].header["data_label"] == f.data[0].label
    assert f.scan_header is None


def open_files():
    return [os.readlink(f"/proc/self/fd/{fd}") for fd in os.listdir("/proc/self/fd")
            if os.path.exists(f"/proc/self/fd/{fd}")]


def test_arrays_are_copies_and_the_file_is_held_until_closed(tmp_path):
    path = tmp_path / "w.nqx"
    path.write_bytes((EXAMPLES / "nqx" / "waterfall.nqx").read_bytes())
    with nqx.open(path) as f:
        (data,) = f.data
        first = data.y.copy()
        assert data.y.base is None and data.x.base is None
        assert str(path) in open_files()  # its values are read from it
    assert str(path) not in open_files()
    path.write_bytes(b"overwritten")
    np.testing.assert_array_equal(data.y, first)
    # A file read whole at opening (a pipe, a device) is not held.
    f = nqx.open(path.read_bytes() and EXAMPLES / "nqx" / "octave.nqx")
    del f
    assert str(EXAMPLES / "nqx" / "octave.nqx") not in open_files()


FILE_ATTRIBUTES = ("name", "upgraded", "file_header", "measurement", "vectors", "channels", "scan_header",
                   "scan_values", "timestamp")
DATA_SET_ATTRIBUTES = ("index", "label", "header", "x_unit", "y_unit", "x_quantity", "y_unit_factor", "valid",
                       "scan_values", "scans_stated", "x_unit_si", "y_unit_si")


def plain(value):
    """An attribute's value in a form that == compares (arrays as lists)."""
    if isinstance(value, tuple):
        return tuple(plain(v) for v in value)
    return value.tolist() if isinstance(value, np.ndarray) else value


def test_records_made_when_asked_for_are_those_of_the_file_and_kept(nqx_files, tmp_path):
    # Opening makes no dict; each attribute is made when first asked for, in
    # whatever order, after the file is closed too, and is then kept.
    for path in nqx_files:
        first, second = nqx.open(path), nqx.open(path)
        second.close()
        for name in reversed(FILE_ATTRIBUTES):
            assert plain(getattr(second, name)) == plain(getattr(first, name)), (path, name)
            assert getattr(second, name) is getattr(second, name)
        for a, b in zip(first.data, second.data):
            for name in reversed(DATA_SET_ATTRIBUTES):
                assert plain(getattr(b, name)) == plain(getattr(a, name)), (path, name)
            assert repr(a) == repr(b)
            if b.scans_stated:
                assert b.scan_values[0] is second.scan_values
    path = tmp_path / "w.nqx"
    path.write_bytes((EXAMPLES / "nqx" / "waterfall.nqx").read_bytes())
    f = nqx.open(path)
    (d,) = f.data
    # What a data set writes again is the file's dicts, edits and all, asked
    # for before or after the data set.
    d.header["data_label"] = "edited"
    assert d.write_options()["data_header"]["data_label"] == "edited"
    f.measurement["meas_title"] = "Rotor run 7"
    assert d.write_options()["measurement"]["meas_title"] == "Rotor run 7"
    assert d.write_options()["file_header"] == nqx._writable(f.file_header, nqx._LAID_OUT["file_header"])
    f.scan_header = None  # an attribute set stays set
    assert f.scan_header is None and d.scans_stated
    with pytest.raises(AttributeError, match="'File' object has no attribute 'file_headers'"):
        f.file_headers
    with pytest.raises(AttributeError, match="'DataSet' object has no attribute 'labels'"):
        d.labels
    # The data sets do not refer back to their File: it closes the file as
    # soon as nothing refers to it, without waiting for the collector.
    del f, d
    assert str(path) not in open_files()


class SlowFile:
    """A compiled file whose every attribute takes a while to give, so that
    threads asking for one at once overlap."""

    def __init__(self, compiled):
        self.compiled = compiled

    def __getattr__(self, name):
        time.sleep(0.01)
        return getattr(self.compiled, name)


def test_threads_asking_for_a_record_at_once_get_the_one_dict():
    f = nqx.open(EXAMPLES / "nqx" / "waterfall.nqx")
    f._records._file = SlowFile(f._records._file)
    barrier = threading.Barrier(8)
    seen = []

    def ask():
        barrier.wait()
        seen.append(f.file_header)

    threads = [threading.Thread(target=ask) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    # The data sets' write_options() give that dict too.
    assert len(seen) == 8 and all(header is f._records.file_header for header in seen)


def test_a_path_may_be_str_or_pathlike():
    path = EXAMPLES / "nqx" / "octave.nqx"
    assert isinstance(path, os.PathLike)
    assert nqx.open(path).data[0].label == nqx.open(str(path)).data[0].label
    assert nqx.check(path) == nqx.check(str(path)) == []


def damaged_files(tmp_path):
    good = (EXAMPLES / "nqx" / "waterfall.nqx").read_bytes()
    cases = {
        "cut.nqx": good[:1000],
        "text.nqx": b"not an NQX file\n",
        "trailing.nqx": good + b"\0",
        "empty.nqx": b"",
    }
    for name, data in cases.items():
        (tmp_path / name).write_bytes(data)
    return [tmp_path / name for name in cases]


def test_damaged_files_raise_the_first_problem_that_nqxdump_finds(tmp_path):
    for path in damaged_files(tmp_path):
        result = run(NQXDUMP, "--check", path)
        assert result.returncode == 1
        # The check's texts name the file, as nqxdump --check and nqx.open do.
        problems = [line for line in result.stdout.splitlines()
                    if not line.startswith(f"{path}: remark: ")]
        assert nqx.check(path) == problems
        with pytest.raises(nqx.Error) as raised:
            nqx.open(path)
        assert str(raised.value) == problems[0]


def test_files_that_cannot_be_read(tmp_path):
    missing = tmp_path / "missing.nqx"
    with pytest.raises(nqx.Error, match=r"^File open of '.*missing.nqx' failed: No such file or directory$"):
        nqx.open(missing)
    with pytest.raises(nqx.Error, match=r"^File open of .* failed: No such file or directory$"):
        nqx.check(missing)
    with pytest.raises(nqx.Error, match=r"^File error on '.*': Is a directory$"):
        nqx.open(tmp_path)
    assert issubclass(nqx.Error, Exception)


def test_the_version_is_the_projects():
    project = re.search(r"project\(\S+ VERSION (\S+)", (SOURCE_DIR / "CMakeLists.txt").read_text())
    assert nqx.__version__ == project[1]


def test_names_that_are_not_utf8_read_and_are_shown_escaped(tmp_path):
    odd = os.path.join(os.fsencode(tmp_path), b"\xffw.nqx")
    with open(odd, "wb") as f:
        f.write((EXAMPLES / "nqx" / "waterfall.nqx").read_bytes())
    f = nqx.open(odd)
    assert os.fsencode(f.name) == odd
    written = nqx.convert_trace(EXAMPLES / "trace" / "power_spectrum.trc",
                                os.path.join(os.fsencode(tmp_path), b"\xfe.nqx"))
    assert [os.fsencode(p) for p in written] == [os.path.join(os.fsencode(tmp_path), b"\xfe.nqx")]
    with pytest.raises(nqx.Error) as raised:
        nqx.open(os.path.join(os.fsencode(tmp_path), b"line\nbreak\xff.nqx"))
    assert str(raised.value) == f"File open of '{tmp_path}/line\\x0abreak\\xff.nqx' failed: No such file or directory"
