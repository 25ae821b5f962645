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
