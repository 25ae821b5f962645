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

from ._nqx import Error
from . import _nqx

__all__ = ["Error", "File", "DataSet", "open", "check"]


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
