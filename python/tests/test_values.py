"""What the module gives for analysis agrees with nqxdump: units, the points
that carry data and the timestamp, over the converted spread of sources; the
values are read when first asked for."""

import csv
import datetime
import io
import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import nqx
from conftest import EXAMPLES, NQXDUMP, REGISTER_PROGRAM, TRACE_PROGRAM, run

def csv_of(path, *options):
    result = run(NQXDUMP, "--csv", *options, path)
    assert result.returncode == 0, result.stderr
    return list(csv.reader(io.StringIO(result.stdout)))


def test_units_and_valid_points_are_those_of_nqxdump(spread):
    units_seen, ranges_seen = set(), set()
    for what, path in spread:
        f = nqx.open(path)
        rows = csv_of(path)
        names, units, labels, values = rows[0], rows[1], rows[2], rows[3:]
        assert len(labels) == len(names), what
        for name, unit, label in zip(names, units, labels):
            if name.endswith("x"):
                assert unit == f.data[0].x_unit, (what, name)
                assert label.endswith(f.data[0].x_quantity), (what, label)
            else:
                d = f.data[int(name[1:name.index(".")])]
                assert unit == d.y_unit, (what, name)
                units_seen.add(unit)
                # The label names the vector's channel, as the file labels it.
                ordinal = int(name.split(".")[1][1:].split("[")[0])
                row = f.vectors[d.header["first_vector_index"] + ordinal]["row_channel"]
                channel = f.channels[row]["channel_label"].strip() if row < len(f.channels) else ""
                if len(f.data) > 1:
                    label = label.removeprefix((d.label.strip() or f"data {d.index}") + ": ")
                assert label.startswith(channel or f"channel {row + 1}"), (what, label)
        # The CSV's rows are the points of the valid range, the x column their x.
        d = f.data[0]
        if d.y.size:
            assert [float(row[0]) for row in values] == d.x[d.valid].tolist(), what
            ranges_seen.add((d.valid.start, d.valid.stop - d.valid.start, d.header["point_count"]))
            first = d.y[0, 0, 0, d.valid]
            column = [float(row[1]) for row in values]
            expected = first.real if d.is_complex else first
            assert np.array_equal(np.float32(column), expected), what
    # The spread reaches stated, derived, squared and ratio units and ranges
    # that leave points out at either end.
    assert {"V", "g", "in/s", "EU", "SPL", "V/V"} & units_seen == {"V", "g", "in/s", "EU", "SPL"}, units_seen
    assert any("²" in unit for unit in units_seen) and any("*s" in unit for unit in units_seen), units_seen
    assert not any(unit.startswith("/") for unit in units_seen), units_seen
    assert any(count < points for first, count, points in ranges_seen), ranges_seen


def test_the_valid_range_is_the_json_and_the_charts_range(spread):
    paths = [path for _, path in spread[::7]]
    document = json.loads(run(NQXDUMP, "--json", "--values", *paths).stdout)
    for path, described in zip(paths, document["files"]):
        for d, data in zip(nqx.open(path).data, described.get("data", [])):
            assert (data["valid"]["first"], data["valid"]["count"]) == (d.valid.start, d.valid.stop - d.valid.start)
            assert data["y_unit"] == d.y_unit and data["x_unit"] == d.x_unit


def test_a_padded_spectrum_and_an_octave_file_leave_out_what_carries_no_data(converted):
    (autopower,) = converted["autopower.dat"]
    d = nqx.open(autopower).data[0]
    assert d.header["point_count"] == 512 and d.valid == slice(0, 401)
    assert d.y_unit == "g²"
    (octave,) = converted["octave.dat"]
    d = nqx.open(octave).data[0]
    assert d.valid.stop == d.header["point_count"] - 1  # the extra point after the last band
    assert len(csv_of(octave)) - 3 == d.valid.stop - d.valid.start
    assert len(csv_of(octave, "--all-points")) - 3 == d.header["point_count"]
    assert len(csv_of(octave, "--plain")) - 2 == d.valid.stop - d.valid.start


def test_the_timestamp_is_that_of_the_listing(converted):
    for path in [p for paths in converted.values() for p in paths]:
        f = nqx.open(path)
        shown = [line.split(": ", 1)[1] for line in run(NQXDUMP, path).stdout.splitlines()
                 if line.startswith("\ttimestamp: ")]
        assert shown == [f.timestamp.isoformat(timespec="minutes") if f.timestamp else "none"], path
    (register,) = converted["waterfall.dat"]
    assert isinstance(nqx.open(register).timestamp, datetime.datetime)
    assert nqx.open(EXAMPLES / "nqx" / "octave.nqx").timestamp is None


def test_values_are_read_from_the_file_when_first_asked_for(tmp_path):
    path = tmp_path / "w.nqx"
    path.write_bytes((EXAMPLES / "nqx" / "waterfall.nqx").read_bytes())
    f = nqx.open(path)
    d = f.data[0]
    at = f.file_header["y_data_offset"] + 6
    with open(path, "r+b") as raw:
        raw.seek(at)
        raw.write(np.array([7.5], dtype=">f4").tobytes())
    assert d.y[0, 0, 0, 0].real == 7.5
    assert d.y is d.y  # read once


def test_files_bytes_and_file_objects_open_alike(tmp_path):
    path = EXAMPLES / "nqx" / "spectrum.nqx"
    data = path.read_bytes()
    expected = nqx.open(path).data[0].y
    with open(path, "rb") as stream:
        opened = [nqx.open(str(path)), nqx.open(path), nqx.open(os.fsencode(path)), nqx.open(data),
                  nqx.open(bytearray(data)), nqx.open(memoryview(data)), nqx.open(np.frombuffer(data, np.uint8)),
                  nqx.open(stream)]
    for f in opened:
        assert np.array_equal(f.data[0].y, expected)
    with open(path, "rb") as stream:
        assert nqx.open(stream).name == str(path)
    cut = (EXAMPLES / "nqx" / "waterfall.nqx").read_bytes()[:1000]
    (tmp_path / "cut.nqx").write_bytes(cut)
    with open(tmp_path / "cut.nqx", "rb") as stream:
        with pytest.raises(nqx.Error) as raised:
            nqx.open(stream)
    named = nqx.check(tmp_path / "cut.nqx")
    assert str(raised.value) == named[0] == f"{tmp_path}/cut.nqx: scan header at 758: runs past the end of the file (1000 bytes)"
    assert nqx.check(cut) == [line.split(": ", 1)[1] for line in named]
    with open(tmp_path / "cut.nqx", "rb") as stream:
        assert nqx.check(stream) == named
    with pytest.raises(TypeError, match="binary file object"):
        with open(path, encoding="latin-1") as text:
            nqx.open(text)


def test_a_file_is_a_context_manager_and_closes(tmp_path):
    path = EXAMPLES / "nqx" / "waterfall.nqx"
    with nqx.open(path) as f:
        x = f.data[0].x
    assert x.size == 401
    with pytest.raises(nqx.Error, match=r"^.*waterfall\.nqx: the file is closed$"):
        f.data[0].y
    g = nqx.open(path)
    g.data[0].y
    g.close()
    assert g.data[0].y.shape == (3, 1, 1, 401)  # read before closing


@pytest.mark.parametrize("name, text", [
    ("a\0b.nqx", "File open of 'a\\x00b.nqx' failed: the file name holds a NUL byte"),
    ("a\ud800.nqx", "File open of 'a\\ud800.nqx' failed: the file name holds '\\ud800', which the file system cannot encode"),
    ("line\nbreak.nqx", "File open of 'line\\x0abreak.nqx' failed: No such file or directory"),
])
def test_names_no_file_can_have_are_one_line_errors(name, text):
    for call in (nqx.open, nqx.check, lambda p: nqx.convert_trace(p, "x.nqx")):
        with pytest.raises(nqx.Error) as raised:
            call(name)
        if call is nqx.convert_trace:
            continue
        assert str(raised.value) == text
        assert "\n" not in str(raised.value)
    with pytest.raises(nqx.Error) as raised:
        nqx.open(pathlib.Path(name))
    assert str(raised.value) == text


def test_a_huge_file_opens_in_little_memory_and_its_values_fail_in_one_line(tmp_path):
    """2000 MB of values, sparse on disk: in an address space of 1 GB (ulimit
    -v 1000000) opening and checking read the head, one scan reads, and all
    values at once are an nqx.Error of one line."""
    path = tmp_path / "huge.nqx"
    assert run(os.environ["HUGE_WATERFALL_PROGRAM"], path).returncode == 0
    probe = subprocess.run([sys.executable, "-c", HUGE_SCRIPT, str(path)], capture_output=True, text=True,
                           env=one_blas_thread(), preexec_fn=_limit_address_space, check=False)
    assert probe.returncode == 0, probe.stderr
    assert probe.stdout.splitlines() == [
        "[]", "32000 8192 (1, 1, 1, 8192)",
        f"nqx.Error {path}: Memory allocation failed for 2097152000 bytes"]


HUGE_SCRIPT = r"""
import sys
import nqx
path = sys.argv[1]
print(nqx.check(path))
d = nqx.open(path).data[0]
print(len(d.scan_values[0]), d.header["point_count"], d._vectors([31999], [0], [0]).shape)
try:
    d.y[...]
except nqx.Error as error:
    print("nqx.Error", error)
"""


def one_blas_thread():
    """The environment of a process under a memory limit: numpy's threaded BLAS
    cannot start its threads in a small address space and would hang."""
    return dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")


def _limit_address_space():
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (1000000 * 1024, 1000000 * 1024))


def test_the_x_quantity_and_the_decibel_reference_are_those_of_nqxdump(spread):
    quantities, references, remarks = set(), set(), 0
    paths = [path for _, path in spread]
    for start in range(0, len(paths), 40):
        batch = paths[start:start + 40]
        document = json.loads(run(NQXDUMP, "--json", "--values", *batch).stdout)
        checked = run(NQXDUMP, "--check", *batch).stdout
        for path, described in zip(batch, document["files"]):
            for d, data in zip(nqx.open(path).data, described.get("data", [])):
                assert data["x_quantity"] == d.x_quantity, path
                value, text = d.db_reference()
                assert (data["db_reference"]["value"], data["db_reference"]["text"]) == (value, text), path
                quantities.add((d.header["x_domain"], d.x_unit, d.x_quantity))
                references.add(text)
                contradiction = f"{path}: remark: data header {d.index}: x unit '{d.x_unit}' contradicts x domain" in checked
                remarks += contradiction
                assert contradiction == (d.x_quantity == "x" and d.header["x_domain"] in (0, 1, 6)), path
    # The spread reaches each rule: the domain's quantity, the unit's where the
    # domain is unspecified, and a unit that contradicts its domain.
    assert {(0, "Hz", "frequency"), (1, "s", "time"), (-99, "Hz", "frequency"), (1, "Hz", "x")} <= quantities, quantities
    assert remarks > 0
    assert {"20 µPa", "(1 µm/s²)²", "1 nm/s", "1 V"} <= references, references


def test_db_takes_the_reference_of_the_quantity_or_the_one_given(spread):
    seen = set()
    for what, path in spread:
        d = nqx.open(path).data[0]
        if not d.y.size:
            continue
        value, text = d.db_reference()
        magnitude = np.abs(d.y).astype(np.float64)
        power = d.header["y_is_power"] != 0
        with np.errstate(divide="ignore"):
            expected = (10 if power else 20) * np.log10(magnitude / value)
            assert np.array_equal(d.db(), expected, equal_nan=True), what
            # A reference given is of the amplitude: squared for powers.
            assert np.array_equal(d.db(ref=2.0), (10 if power else 20) * np.log10(magnitude / (4.0 if power else 2.0)),
                                  equal_nan=True), what
        assert d.db(valid_only=True).shape[3] == d.valid.stop - d.valid.start
        seen.add((power, text))
    assert (True, "(1 µm/s²)²") in seen and (False, "20 µPa") in seen, seen


def test_a_data_set_of_no_points_or_no_valid_point_is_empty_in_every_view(spread):
    seen = set()
    for what, path in spread:
        f = nqx.open(path)
        for d in f.data:
            count = d.valid.stop - d.valid.start
            if d.header["point_count"] and count:
                continue
            seen.add(d.header["point_count"])
            assert d.x[d.valid].size == 0 and d.y[:, :, :, d.valid].size == 0, what
            assert d.db(valid_only=True).size == 0, what
            frame = d.to_pandas()
            assert frame.shape[0] == 0 and frame.shape[1] == d.y.size // max(d.y.shape[3], 1) or frame.shape[0] == 0, what
            assert d.to_xarray().size == 0, what
            assert d.to_pandas(valid_only=False).shape[0] == d.header["point_count"], what
            f.to_xarray()
    # Traces of no points, and an octave entry of one point and no band.
    assert 0 in seen and 1 in seen, seen
