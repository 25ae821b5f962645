"""Writing NQX files from Python: a file read and saved, unedited and edited,
and new files written from numpy arrays, each read back and checked; the
errors of writing."""

import os
import stat

import numpy as np
import pytest

import nqx


def test_every_converted_file_saved_unedited_is_its_bytes(spread, tmp_path):
    for what, path in spread:
        f = nqx.open(path)
        f.save(tmp_path / "saved.nqx", overwrite=True)
        assert (tmp_path / "saved.nqx").read_bytes() == open(path, "rb").read(), what


def changed_bytes(a, b):
    assert len(a) == len(b)
    return [i for i, (x, y) in enumerate(zip(a, b)) if x != y]


def test_an_edited_channel_point_changes_only_its_bytes(converted, tmp_path):
    (path,) = converted["waterfall.dat"]
    original = open(path, "rb").read()
    f = nqx.open(path)
    f.channels[1]["point_number"] = 0x0707
    f.channels[1]["direction"] = "TZ"
    f.save(tmp_path / "edited.nqx")
    saved = (tmp_path / "edited.nqx").read_bytes()
    second = f.file_header["channel_header_offset"] + 192
    # direction at 98, point_number at 100 of the channel header
    assert changed_bytes(original, saved) == [second + 98 + 1, second + 100, second + 100 + 1]
    again = nqx.open(tmp_path / "edited.nqx")
    assert again.channels[1]["point_number"] == 0x0707 and again.channels[1]["direction"] == 9
    np.testing.assert_array_equal(again.data[0].y, f.data[0].y)


def test_edits_of_every_header_dict_are_saved(converted, tmp_path):
    (path,) = converted["zoom.dat"]
    f = nqx.open(path)
    f.file_header["year"] = 2024
    f.measurement["meas_title"] = "Rotor run 7"
    f.vectors[0]["row_channel"] = 0
    f.data[0].header["data_label"] = "Rotor"
    f.data[0].header["y_unit"]["label"] = "g"
    f.save(tmp_path / "edited.nqx")
    again = nqx.open(tmp_path / "edited.nqx")
    assert again.file_header["year"] == 2024
    assert again.measurement["meas_title"] == "Rotor run 7"
    assert again.data[0].label == "Rotor" and again.data[0].header["y_unit"]["label"] == "g"
    assert nqx.check(tmp_path / "edited.nqx") == []


def test_saving_replaces_only_when_asked_and_refuses_what_breaks_the_file(converted, tmp_path):
    (path,) = converted["linear.dat"]
    target = tmp_path / "1.DAT"
    target.write_bytes(open(path, "rb").read())
    f = nqx.open(target)
    f.channels[0]["point_number"] = 5
    with pytest.raises(nqx.Error, match=r"^File '.*1\.DAT' exists$"):
        f.save(target)
    f.save(target, overwrite=True)  # over the file it was read from
    assert nqx.open(target).channels[0]["point_number"] == 5

    refusals = [
        (lambda g: g.data[0].header.update(point_count=30000), r"1\.DAT as edited: "),
        (lambda g: g.channels[0].update(point_number=70000), r"^channels\[0\]\.point_number 70000 does not fit in 16 bits$"),
        (lambda g: g.channels[0].update(colour=1), r"^channels\[0\] has no field 'colour'$"),
        (lambda g: g.measurement.update(meas_title="x" * 60), r"^measurement\.meas_title 'x+' is longer than the 59 "),
        (lambda g: g.measurement.update(span="wide"), r"^measurement\.span is a number, not str$"),
        (lambda g: g.channels.append(dict(g.channels[0])), r"^channels: the file has 2, not 3$"),
        (lambda g: g.channels[0].update(direction="up"), r"direction 'up' is not one of NONE"),
    ]
    for edit, message in refusals:
        g = nqx.open(target)
        edit(g)
        with pytest.raises(nqx.Error, match=message):
            g.save(tmp_path / "refused.nqx")
        assert not (tmp_path / "refused.nqx").exists()


SHAPES = [
    ("real spectrum", (513,), False, False),
    ("complex spectrum", (401,), True, False),
    ("real waterfall", (4, 256), False, False),
    ("complex waterfall with x", (3, 64), True, True),
    ("matrix of vectors with x", (2, 3, 2, 17), False, True),
]


@pytest.mark.parametrize("what,shape,complex_values,with_x", SHAPES, ids=[s[0] for s in SHAPES])
def test_arrays_written_read_back_equal(tmp_path, what, shape, complex_values, with_x):
    rng = np.random.default_rng(21)
    y = rng.standard_normal(shape).astype(np.float32)
    if complex_values:
        y = y + 1j * rng.standard_normal(shape).astype(np.float32)
    x = np.geomspace(1.0, 2000.0, shape[-1]) if with_x else None
    path = tmp_path / "new.nqx"
    assert nqx.write(path, y, x=x, x_start=5.0, x_increment=0.5, x_unit="Hz", y_unit="m/s^2",
                     label="Run 7", channels=[(9, "Z")]) == path
    assert nqx.check(path) == []
    f = nqx.open(path)
    (d,) = f.data
    four = y.reshape((1,) * (4 - y.ndim) + y.shape) if y.ndim != 2 else y.reshape(y.shape[0], 1, 1, y.shape[1])
    assert d.y.dtype == (np.complex64 if complex_values else np.float32)
    np.testing.assert_array_equal(d.y, four)
    np.testing.assert_array_equal(d.x, x if with_x else 5.0 + 0.5 * np.arange(shape[-1]))
    assert (d.label, d.x_unit, d.y_unit) == ("Run 7", "Hz", "m/s^2")
    assert d.valid == slice(0, shape[-1])
    assert f.channels[0]["point_number"] == 9 and f.channels[0]["direction"] == 3
    assert len(f.channels) == four.shape[1]
    assert [c["point_number"] for c in f.channels[1:]] == list(range(2, four.shape[1] + 1))


def test_defaults_and_values_that_are_not_finite(tmp_path):
    y = np.array([1.0, np.nan, -np.inf, 3.5])
    nqx.write(tmp_path / "plain.nqx", y)
    (d,) = nqx.open(tmp_path / "plain.nqx").data
    np.testing.assert_array_equal(d.y[0, 0, 0], y.astype(np.float32))
    assert (d.label, d.x_unit, d.y_unit) == ("", "", "")
    np.testing.assert_array_equal(d.x, np.arange(4.0))


def test_writing_refuses_what_a_file_cannot_hold(tmp_path):
    path = tmp_path / "new.nqx"
    path.write_bytes(b"kept")
    os.chmod(path, 0o640)
    y = np.zeros(8, dtype=np.float32)
    refusals = [
        (dict(y=y), r"^File '.*new\.nqx' exists$"),
        (dict(y=np.zeros((2, 2, 2))), r"has the shape \(2, 2, 2\)"),
        (dict(y=np.array(["a", "b"])), r"holds <U1 values, not numbers"),
        (dict(y=np.array([1e300])), r"too large for a 32-bit float"),
        (dict(y=np.zeros(40000)), r"^a data set has 0 to 32767 points, not 40000$"),
        (dict(y=y, x=np.arange(3.0)), r"^the x values are 3, one per point is 8$"),
        (dict(y=y, x_unit="kilometres"), r"^the x unit 'kilometres' is longer than the 9 characters"),
        (dict(y=y, label="a label too long"), r"^the label 'a label too long' is longer than the 15"),
        (dict(y=y, label="\u20ac"), r"holds a character that a text field cannot"),
        (dict(y=y, channels=[{}, {}]), r"^channels: the values have 1 row\(s\), one channel each, not 2$"),
    ]
    for arguments, message in refusals:
        with pytest.raises(nqx.Error, match=message):
            nqx.write(path, **arguments)
        assert path.read_bytes() == b"kept"
    nqx.write(path, y, overwrite=True)
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o640
    assert sorted(os.listdir(tmp_path)) == ["new.nqx"]


def _unequal_fields(read, again, laid_out=()):
    """The fields of two records that differ, but those the writer lays out."""
    return [(name, value, again.get(name)) for name, value in read.items()
            if name not in nqx._RECORD_PREFIX and name not in laid_out
            and not (value == again.get(name) or value != value and again.get(name) != again.get(name))]


def _differences(f, d, g):
    """Where the data set d of file f and the one file g written from it
    differ in what the reader shows."""
    e = g.data[0]
    first = d.header["first_vector_index"]
    found = [("file_header", *x) for x in _unequal_fields(f.file_header, g.file_header, nqx._LAID_OUT["file_header"])]
    found += [("measurement", *x) for x in _unequal_fields(f.measurement, g.measurement)]
    found += [("data header", *x) for x in _unequal_fields(d.header, e.header, nqx._LAID_OUT["data_header"])]
    vectors = f.vectors[first:first + d.header["row_count"] * d.header["column_count"]]
    found += [("vector", *x) for v, w in zip(vectors, g.vectors) for x in _unequal_fields(v, w)]
    found += [("channel", *x) for c, k in zip(f.channels, g.channels) for x in _unequal_fields(c, k)]
    if (len(vectors), len(f.channels)) != (len(g.vectors), len(g.channels)):
        found.append(("records", (len(vectors), len(f.channels)), (len(g.vectors), len(g.channels))))
    if f.scan_header is not None and d.scans_stated:
        found += [("scan header", *x)
                  for x in _unequal_fields(f.scan_header, g.scan_header or {}, nqx._LAID_OUT["scan_header"])]
    for name in ("label", "x_unit", "y_unit", "valid", "x_quantity", "x_unit_si", "y_unit_si", "y_unit_factor",
                 "is_complex"):
        if getattr(d, name) != getattr(e, name):
            found.append((name, getattr(d, name), getattr(e, name)))
    for name, a, b in [("timestamp", f.timestamp, g.timestamp), ("db reference", d.db_reference(), e.db_reference()),
                       ("scan unit", d.scan_values[1], e.scan_values[1])]:
        if a != b:
            found.append((name, a, b))
    for name, a, b in [("x", d.x, e.x), ("y", np.asarray(d.y), np.asarray(e.y)),
                       ("scan values", d.scan_values[0], e.scan_values[0])]:
        if a.dtype != b.dtype or not np.array_equal(a, b, equal_nan=True):
            found.append((name,))
    return found


def test_a_data_set_written_from_what_the_reader_gave_reads_back_equal(spread, nqx_files, tmp_path):
    written = refused = 0
    for what, path in spread + [(str(p), p) for p in nqx_files]:
        f = nqx.open(path)
        for d in f.data:
            out = tmp_path / f"again{written + refused}.nqx"
            if d.header["point_count"] == 0:
                with pytest.raises(nqx.Error, match="needs at least one point"):
                    nqx.write(out, d.y, **d.write_options())
                refused += 1
                continue
            nqx.write(out, d.y, **d.write_options())
            assert _differences(f, d, nqx.open(out)) == [], (what, d.index)
            written += 1
    assert written > 100 and refused >= 3


@pytest.mark.parametrize("given, read, stated, power, exponents", [
    ("g\u00b2", "g\u00b2", "", True, [0, 4, -8, 0, 0, 0, 0, 0]),
    ("(m/s)\u00b2", "(m/s)\u00b2", "", True, [0, 4, -4, 0, 0, 0, 0, 0]),
    ("m/s\u00b2", "m/s^2", "m/s^2", False, [0, 2, -4, 0, 0, 0, 0, 0]),
    ("m/s^2", "m/s^2", "m/s^2", False, [0, 2, -4, 0, 0, 0, 0, 0]),
    ("V\u00b2/Hz", "V^2/Hz", "V^2/Hz", False, [4, 8, -10, -4, 0, 0, 0, -2]),
    ("g", "g", "g", False, [0, 2, -4, 0, 0, 0, 0, 0]),
])
def test_units_are_taken_as_the_reader_gives_them(tmp_path, given, read, stated, power, exponents):
    nqx.write(tmp_path / "u.nqx", np.ones(4), y_unit=given, x_unit="Hz")
    f = nqx.open(tmp_path / "u.nqx")
    (d,) = f.data
    assert d.y_unit == read
    assert d.header["y_is_power"] == int(power)
    assert d.header["y_unit_valid"] == int(bool(stated))
    if stated:
        assert d.header["y_unit"]["label"] == stated
        assert d.header["y_unit"]["exponents"] == exponents
    else:
        assert f.channels[0]["eu_unit"]["exponents"] == [e // 2 for e in exponents]
    # What the reader gave, the writer takes, and it reads back the same.
    nqx.write(tmp_path / "again.nqx", d.y, y_unit=d.y_unit, x_unit=d.x_unit)
    assert nqx.open(tmp_path / "again.nqx").data[0].y_unit == read


def test_the_measurement_is_written_by_keyword(tmp_path):
    import datetime
    frf = (np.arange(8) + 1j * np.arange(8)).astype(np.complex64)
    when = datetime.datetime(2026, 3, 14, 15, 9)
    nqx.write(tmp_path / "frf.nqx", frf, x_unit="Hz", y_unit="g/lbf", data_type="frequency response",
              x_domain="frequency", timestamp=when, window="Hanning", averages=32, span=2000.0,
              center_frequency=1000.0, measurement={"meas_title": "Bracket"})
    f = nqx.open(tmp_path / "frf.nqx")
    (d,) = f.data
    assert f.timestamp == when
    assert (d.header["data_type"], d.header["x_domain"], d.header["freq_domain_flag"]) == (4, 0, 1)
    assert f.channels[0]["window_type"] == 1
    m = f.measurement
    assert (m["average_count"], m["span"], m["span_f"], m["center_freq"], m["meas_title"]) == (
        32, 2000.0, 2000.0, 1000.0, "Bracket")
    assert d.y_unit == "g/lbf" and d.x_quantity == "frequency"
    np.testing.assert_array_equal(d.y[0, 0, 0], frf)
    with pytest.raises(nqx.Error, match="^data_type 'spectrogram' is not one of"):
        nqx.write(tmp_path / "bad.nqx", frf, data_type="spectrogram")
    with pytest.raises(nqx.Error, match="^data_header has no field 'colour'$"):
        nqx.write(tmp_path / "bad.nqx", frf, data_header={"colour": 1})


@pytest.mark.parametrize("y", [np.zeros(0), np.zeros((3, 0)), np.zeros((1, 1, 1, 0)), []])
def test_a_data_set_of_no_points_is_refused(tmp_path, y):
    with pytest.raises(nqx.Error, match=r"^y has the shape .*: a data set needs at least one point and one value$"):
        nqx.write(tmp_path / "empty.nqx", y)
    assert not (tmp_path / "empty.nqx").exists()
