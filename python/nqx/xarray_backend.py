"""The xarray backend "nqx": xarray.open_dataset(path, engine="nqx") opens an
NQX file as File.to_xarray() gives it, each data set's vectors read from the
file only when xarray asks for them (a selection of a few scans reads those
scans). Registered in the entry points of the distribution (group
xarray.backends); with the module not installed as one, pass the class:
engine=nqx.xarray_backend.NqxBackendEntrypoint."""

import os

import numpy as np
from xarray.backends import BackendArray, BackendEntrypoint
from xarray.core import indexing

import nqx
from nqx import _exports


class NqxValues(BackendArray):
    """The values of one data set, shape (scans, rows, columns, points), read
    from the file as they are indexed: just the scans, vectors and points
    that an index takes (.isel(scan=5) one scan; with chunks, each dask chunk
    its own scans)."""

    def __init__(self, d, valid_only):
        self._d = d
        points = d.header["point_count"]
        self._points = range(*(d.valid if valid_only else slice(None)).indices(points))
        per_point = d.header["y_per_point"]
        self.shape = (len(d.scan_values[0]), d.header["row_count"], d.header["column_count"], len(self._points)) + (
            (per_point,) if per_point != 1 else ())
        self.dtype = np.dtype(np.complex64 if d.is_complex else np.float32)

    def __getitem__(self, key):
        return indexing.explicit_indexing_adapter(key, self.shape, indexing.IndexingSupport.OUTER, self._read)

    def _in_file(self, key):
        """An index of the points shown (the valid ones, or all) as one of the
        file's points."""
        if isinstance(key, slice):
            taken = self._points[key]
            return slice(taken.start, taken.stop if taken.stop >= 0 else None, taken.step)
        if np.ndim(key) == 0:
            return self._points[int(key)]
        return np.asarray(self._points)[np.asarray(key)]

    def _read(self, key):
        key = tuple(key)
        return self._d.y.outer(key[:3] + (self._in_file(key[3]),) + key[4:])


class NqxBackendEntrypoint(BackendEntrypoint):
    description = "Open NQX measurement-data files (such as 270TONQX and 10TONQX write) in xarray"
    open_dataset_parameters = ("filename_or_obj", "drop_variables", "valid_only")

    def open_dataset(self, filename_or_obj, *, drop_variables=None, valid_only=True):
        f = nqx.open(filename_or_obj)
        ds = _exports.dataset(f, valid_only,
                              values_of=lambda d: indexing.LazilyIndexedArray(NqxValues(d, valid_only)))
        if drop_variables is not None:
            ds = ds.drop_vars(drop_variables, errors="ignore")
        ds.set_close(f.close)
        return ds

    def guess_can_open(self, filename_or_obj):
        """A file that starts with the format tag and a file header."""
        try:
            path = os.fspath(filename_or_obj)
        except TypeError:
            return False
        try:
            with open(path, "rb") as f:
                start = f.read(8)
        except OSError:
            return False
        return nqx._nqx.is_nqx_head(start)
