"""The y values of a data set as an array that reads from the file only what
is indexed: d.y[5] reads scan 5, d.y[10:20, 0, 0, 100:200] those points of
those vectors. np.asarray(d.y), arithmetic, and any ndarray attribute other
than the shape, size and dtype read the whole data set once and keep it;
after that, and after an assignment into it, every index reads from the
kept array."""

import operator

import numpy as _np
from numpy.lib.mixins import NDArrayOperatorsMixin as _OperatorsMixin

_INDEX_KINDS = ("only integers, slices (`:`), ellipsis (`...`), numpy.newaxis (`None`) and integer or "
                "boolean arrays are valid indices")


class _Whole(Exception):
    """An index that the plan does not take apart: it is applied to the
    whole array."""


def _axis_index(key, size, axis):
    """The indices that key takes along an axis of `size`, as an int (the
    axis goes), a range or an integer array; IndexError as numpy gives it."""
    if isinstance(key, slice):
        return range(*key.indices(size))
    if isinstance(key, (bool, _np.bool_)):
        raise _Whole  # numpy's scalar booleans add an axis
    try:
        index = operator.index(key)
    except TypeError:
        pass
    else:
        if not -size <= index < size:
            raise IndexError(f"index {index} is out of bounds for axis {axis} with size {size}")
        return index % size
    array = _np.asarray(key)
    if array.size == 0 and array.dtype.kind == "f":  # [] indexes nothing, as integers
        array = array.astype(_np.intp)
    if array.dtype == bool:
        if array.ndim != 1:
            raise _Whole
        if len(array) != size:
            raise IndexError(f"boolean index did not match indexed array along dimension {axis}; "
                             f"dimension is {size} but corresponding boolean dimension is {len(array)}")
        return _np.flatnonzero(array)
    if array.dtype.kind not in "iu":
        raise IndexError(_INDEX_KINDS)
    array = array.astype(_np.intp, copy=False)
    if array.size and (array.min() < -size or array.max() >= size):
        bad = array[(array < -size) | (array >= size)].flat[0]
        raise IndexError(f"index {bad} is out of bounds for axis {axis} with size {size}")
    return _np.where(array < 0, array + size, array)


def _vector_part(index):
    """Of an axis of scans, rows or columns: the indices to read, in order,
    and the index that takes the asked ones from what is read."""
    if isinstance(index, int):
        return [index], 0
    if isinstance(index, range):
        return list(index), slice(None)
    wanted = _np.unique(index)
    return wanted.tolist(), _np.searchsorted(wanted, index)


def _point_part(index):
    """Of the points axis: the first point and the count to read, and the
    index that takes the asked ones from them."""
    if isinstance(index, int):
        return index, 1, 0
    if isinstance(index, range):
        if len(index) == 0:
            return 0, 0, slice(0, 0)
        first, last = min(index[0], index[-1]), max(index[0], index[-1])
        stop = index.stop - first  # below 0 only for a step back to the first point
        return first, last - first + 1, slice(index.start - first, stop if stop >= 0 else None, index.step)
    if index.size == 0:
        return 0, 0, index
    first = int(index.min())
    return first, int(index.max()) - first + 1, index - first


def _expanded(key, ndim):
    """key as a tuple of one entry per axis (Ellipsis filled in), with the
    numpy.newaxis entries kept where they stand."""
    key = key if isinstance(key, tuple) else (key,)
    if sum(k is Ellipsis for k in key) > 1:
        raise IndexError("an index can only have a single ellipsis ('...')")
    given = sum(k is not None and k is not Ellipsis for k in key)
    if given > ndim:
        raise IndexError(f"too many indices for array: array is {ndim}-dimensional, but {given} were indexed")
    fill = (slice(None),) * (ndim - given)
    for at, k in enumerate(key):
        if k is Ellipsis:
            return key[:at] + fill + key[at + 1:]
    return key + fill


class Values(_OperatorsMixin):
    """The y values of one data set (float32 or complex64, shape (scans,
    rows, columns, points), with a last axis of the values per point when a
    point holds more than one), read from the file as they are indexed."""

    __slots__ = ("_set", "_file_name", "_array", "shape", "dtype", "_rows", "_columns")

    def __init__(self, compiled, file_name):
        """compiled: the data set of the extension module; file_name: the
        name of its file, for the error texts."""
        s = compiled
        self._set = compiled
        self._file_name = file_name
        self._array = None
        self.shape = (s.scans, s.rows, s.columns, s.points) + ((s.values_per_point,) if s.values_per_point != 1 else ())
        self.dtype = _np.dtype(_np.complex64 if s.is_complex else _np.float32)
        self._rows = list(range(s.rows))
        self._columns = list(range(s.columns))

    # --- what is known without reading ---------------------------------------
    @property
    def ndim(self):
        return len(self.shape)

    @property
    def size(self):
        return int(_np.prod(self.shape, dtype=_np.int64))

    @property
    def nbytes(self):
        return self.size * self.dtype.itemsize

    def __len__(self):
        return self.shape[0]

    def __repr__(self):
        kept = "kept in memory" if self._array is not None else "read from the file as indexed"
        return f"<nqx.Values {self.dtype} {self.shape}, {kept}>"

    # --- reading ---------------------------------------------------------------
    def _read(self, size, read, *arguments):
        """read(*arguments); a MemoryError is the nqx.Error of `size` bytes."""
        try:
            return read(*arguments)
        except MemoryError:
            from . import Error, _message, _shown
            raise Error(f"{_shown(self._file_name)}: {_message('MEMORY', '')} for {size} bytes") from None

    def _whole(self):
        if self._array is None:
            self._array = self._read(self.nbytes, self._set.y)
        return self._array

    def _block(self, scans, rows, columns, first, count):
        per_vector = count * (self.shape[4] if self.ndim == 5 else 1) * self.dtype.itemsize
        size = len(scans) * len(rows) * len(columns) * per_vector
        return self._read(size, self._set.vectors, scans, rows, columns, first, count)

    def _plan(self, key):
        """The block to read (scans, rows, columns, first point, count) and
        the index into it of each axis, newaxis entries kept, for key."""
        expanded = _expanded(key, self.ndim)
        parts, within, axis = [], [], 0
        for k in expanded:
            if k is None:
                within.append(None)
                continue
            index = _axis_index(k, self.shape[axis], axis) if axis < 4 else k
            if axis < 3:
                wanted, relative = _vector_part(index)
                parts.append(wanted)
            elif axis == 3:
                first, count, relative = _point_part(index)
                parts += [first, count]
            else:
                relative = index  # the values of a point: all are read
            within.append(relative)
            axis += 1
        return parts, within

    def __getitem__(self, key):
        if self._array is not None:
            return self._array[key]
        if isinstance(key, (int, _np.integer)) and not isinstance(key, (bool, _np.bool_)):
            scan = _axis_index(key, self.shape[0], 0)  # one scan: the common case, kept short
            return self._block([scan], self._rows, self._columns, 0, self.shape[3])[0]
        try:
            parts, within = self._plan(key)
        except _Whole:
            return self._whole()[key]
        return self._block(*parts)[tuple(within)]

    def outer(self, key):
        """The values that one index per axis (ints, slices, 1-d integer
        arrays) takes, each axis on its own (as xarray's outer indexing
        asks), read alone."""
        parts, within = self._plan(tuple(key))
        block = self._block(*parts)
        # From the last axis to the first, so that an axis an int removes
        # leaves the numbers of those before it as they are.
        for axis in reversed(range(len(within))):
            block = block[(slice(None),) * axis + (within[axis],)]
        return block

    def __iter__(self):
        for scan in range(self.shape[0]):
            yield self[scan]

    def __setitem__(self, key, value):
        self._whole()[key] = value

    # --- as an ndarray -----------------------------------------------------------
    def __array__(self, dtype=None, copy=None):
        values = self._whole()
        return values if dtype is None else values.astype(dtype, copy=False)

    def __array_ufunc__(self, ufunc, method, *inputs, **kwargs):
        inputs = tuple(i._whole() if isinstance(i, Values) else i for i in inputs)
        if "out" in kwargs:
            kwargs["out"] = tuple(o._whole() if isinstance(o, Values) else o for o in kwargs["out"])
        return getattr(ufunc, method)(*inputs, **kwargs)

    def __getattr__(self, name):
        # Any other ndarray attribute or method (copy, mean, tobytes, real ...)
        # is that of the whole array.
        if name.startswith("__"):
            raise AttributeError(name)
        return getattr(self._whole(), name)
