"""Reading NQX measurement-data files into numpy arrays.

    import nqx
    f = nqx.open("5.DAT")
    for d in f.data:
        print(d.label, d.x_unit, d.y_unit, d.x.shape, d.y.shape)

A File holds the file, measurement, vector and channel headers as dicts of
field names and values, and one DataSet per data header: its x values
(float64, one per point) and its y values (float32, or complex64 for complex
data, shape (scans, rows, columns, points)). The arrays are copies; nothing
keeps the file open. Every failure raises nqx.Error with one line of text.
"""

import os as _os

from ._nqx import Error, __version__
from . import _nqx

__all__ = ["Error", "File", "DataSet", "open", "check", "convert_trace", "convert_registers",
           "DIRECTIONS"]

# The directions of a measurement point, by code: ("NONE", "X", ... "TZ").
DIRECTIONS = _nqx.DIRECTIONS


class DataSet:
    """One result of a file (one data header) with its values."""

    __slots__ = ("label", "x", "y", "x_unit", "y_unit", "header")

    def __init__(self, fields):
        for name in self.__slots__:
            setattr(self, name, fields[name])

    @property
    def is_complex(self):
        return bool(self.header["y_is_complex"])

    def __repr__(self):
        return (f"<nqx.DataSet {self.label!r}: y {self.y.dtype} {self.y.shape}, "
                f"x in {self.x_unit!r}, y in {self.y_unit!r}>")


class File:
    """A sound NQX file read into memory."""

    __slots__ = ("name", "upgraded", "file_header", "measurement", "vectors",
                 "channels", "scan_header", "data")

    def __init__(self, fields):
        for name in self.__slots__:
            setattr(self, name, fields[name])
        self.data = [DataSet(d) for d in fields["data"]]

    def __repr__(self):
        return f"<nqx.File {self.name!r}: {len(self.data)} data set(s), {len(self.channels)} channel(s)>"


def open(path):
    """Reads and checks the NQX file at path (str or os.PathLike)."""
    return File(_nqx.read(_os.fspath(path)))


def check(path):
    """The layout problems of the file at path, one text each; empty when it is sound."""
    return _nqx.check(_os.fspath(path))


def convert_trace(source, destination, overwrite=False):
    """Converts the KV 48270D trace file source into the NQX file destination,
    as 270TONQX does; returns [destination]. An existing destination is
    replaced only with overwrite=True."""
    return _nqx.convert_trace(_os.fspath(source), _os.fspath(destination), bool(overwrite))


def _direction_code(direction):
    if isinstance(direction, str):
        names = [name.lower() for name in DIRECTIONS]
        if direction.lower() not in names:
            raise ValueError(f"direction {direction!r} is not one of {', '.join(DIRECTIONS)}")
        return names.index(direction.lower())
    if not 0 <= int(direction) < len(DIRECTIONS):
        raise ValueError(f"direction {direction!r} is not one of 0 to {len(DIRECTIONS) - 1}")
    return int(direction)


def _channel_points(points):
    """(point, direction) of channels 0 and 1 from points: None, a dict
    {channel: (point, direction)} or a sequence of one or two such pairs (None
    keeps a channel's default)."""
    channels = list(_nqx.DEFAULT_POINTS)
    if points is None:
        return channels
    items = points.items() if isinstance(points, dict) else enumerate(points)
    for channel, pair in items:
        if channel not in (0, 1):
            raise ValueError(f"channel {channel!r} is not 0 or 1")
        if pair is None:
            continue
        point, direction = pair
        if not -32768 <= int(point) <= 32767:
            raise ValueError(f"point number {point!r} does not fit in 16 bits")
        channels[channel] = (int(point), _direction_code(direction))
    return channels


def convert_registers(source, directory=".", overwrite=False, points=None):
    """Converts the KV 4710D register file source into one NQX file per
    register, "<register number>.DAT" in directory, as 10TONQX does; later
    scans of a register are added to its file. points sets the measurement
    point and direction of the channels, e.g. {0: (7, "Z")} (the defaults are
    points 1 and 2, direction NONE). Returns the paths written."""
    return _nqx.convert_registers(_os.fspath(source), _os.fspath(directory), bool(overwrite),
                                  _channel_points(points))
