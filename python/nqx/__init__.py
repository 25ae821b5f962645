"""Reading NQX measurement-data files into numpy arrays, and writing them.

    import nqx
    with nqx.open("5.DAT") as f:
        for d in f.data:
            print(d.label, d.x_unit, d.y_unit, d.x[d.valid], d.y[:, :, :, d.valid])

A File holds the file, measurement, vector and channel headers as dicts of
field names and values, the measurement's timestamp, and one DataSet per data
header: its units, the points that carry data (valid, a slice), its x values
(float64, one per point) and its y values (float32, or complex64 for complex
data, shape (scans, rows, columns, points)). Opening a file reads its headers;
the values are read from the file as they are asked for (d.y[5] reads scan
5, see nqx.Values), and the file stays open
until the File is closed (close(), or the end of a with block) or no longer
referred to. DataSet.to_xarray(), File.to_xarray() and DataSet.to_pandas()
give the values with their units and axes to xarray and pandas (installed
apart; not needed otherwise); File.export() writes a file's data sets with
their units and header fields as netCDF-4, HDF5 or MAT, and nqx.read_export()
reads a netCDF export back with its complex values. File.save() writes a file read, with the
edits made to its header dicts; nqx.write() writes a new file from numpy
arrays. Every failure raises nqx.Error with one line of text.
"""

import os as _os
import threading as _threading

from ._nqx import Error, NotFound, NotSound, Refused, __version__
from . import _nqx


class _Numpy:
    """numpy, imported where it is first used: a program that reads no
    values (such as nqx-archive's client, which only walks and compares)
    starts without it."""

    def __getattr__(self, name):
        import numpy
        globals()["_np"] = numpy
        return getattr(numpy, name)


_np = _Numpy()


def __getattr__(name):
    if name == "Values":  # numpy's, imported with it
        from ._values import Values
        globals()["Values"] = Values
        return Values
    raise AttributeError(f"module 'nqx' has no attribute '{name}'")

__all__ = ["Error", "NotFound", "NotSound", "Refused", "File", "DataSet", "Values", "open", "check", "write", "convert_trace", "convert_registers",
           "read_export", "DIRECTIONS"]

# The directions of a measurement point, by code: ("NONE", "X", ... "TZ").
DIRECTIONS = _nqx.DIRECTIONS


def _shown(name):
    """A name (str, bytes or os.PathLike) as the error lines of the programs
    show it, so that it stays on one line: the C++ escapes every byte that a
    terminal would not show as itself as \\xNN. A str is taken as os.fsencode
    gives it to the file system; a character that it cannot encode, which no
    name on the file system holds, shows as \\uNNNN."""
    name = _os.fspath(name)
    if isinstance(name, str):
        try:
            name = _os.fsencode(name)
        except UnicodeEncodeError:
            return "".join(_shown_character(c) for c in name)
    return _nqx.shown_name(name)


def _shown_character(c):
    try:
        return _nqx.shown_name(_os.fsencode(c))
    except UnicodeEncodeError:
        return f"\\u{ord(c):04x}"


def _system_text(error):
    """The system's words for an OSError as the programs give them: the same
    in every locale of the process."""
    number = getattr(error, "errno", None)
    return _nqx.system_error_text(number) if number else (getattr(error, "strerror", None) or str(error))


def _message(code, text, reason=None):
    """The programs' message of an error code ("OPEN", "MEMORY", ...; the
    table is the C++'s), filled with text, then ": " and reason when given."""
    return _nqx.message_text(_nqx.ERROR_CODES[code], text, reason)


def _open_error(name, reason):
    """The Error of a file that cannot be opened for a reason of its own."""
    error = Error(_message("OPEN", _shown(name), reason))
    error.code, error.path = _nqx.ERROR_CODES["OPEN"], name
    return error


def _file_name(path):
    """The name of a path (str or os.PathLike) for the file system, as bytes;
    a name that no file can have is an Error of one line."""
    name = _os.fspath(path)
    if isinstance(name, bytes):
        encoded = name
        name = _os.fsdecode(name)
    else:
        try:
            encoded = _os.fsencode(name)
        except UnicodeEncodeError as error:
            raise _open_error(name, f"the file name holds '{_shown(name[error.start])}', "
                              "which the file system cannot encode") from None
    if b"\0" in encoded:
        raise _open_error(name, "the file name holds a NUL byte")
    return encoded


def _is_data(source):
    """True when source is the bytes of a file rather than its name: any
    bytes-like object but bytes, and bytes that hold a NUL byte (every NQX file
    starts with 42 00, and no file name holds one) or none at all."""
    if isinstance(source, bytes):
        return b"\0" in source or not source
    if isinstance(source, str) or hasattr(source, "__fspath__"):
        return False
    try:
        memoryview(source)
    except TypeError:
        return False
    return True


def _read_binary(stream):
    """The bytes of a binary file object and the name it has, if any."""
    data = stream.read()
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError("nqx.open needs a binary file object (opened with 'rb'), "
                        f"not one that reads {type(data).__name__}")
    name = getattr(stream, "name", "")
    name = _os.fsencode(name) if isinstance(name, (str, bytes)) else b""
    return data, name


def _by_kind(source, of_path, of_bytes):
    """of_bytes(data, name) of the bytes of a file or of a binary file object,
    of_path(name) of a path."""
    if hasattr(source, "read"):
        return of_bytes(*_read_binary(source))
    if _is_data(source):
        return of_bytes(source, b"")
    return of_path(_file_name(source))


# Held while an attribute is made, so that threads asking for it at once all
# get the one object made (a dict edited by one is the dict of all).
_making = _threading.RLock()


def _kept(owner, name, make):
    """make() kept as owner's attribute `name`, made once: for __getattr__,
    which Python calls only for an attribute not set yet."""
    with _making:
        try:
            return object.__getattribute__(owner, name)  # made by another thread meanwhile
        except AttributeError:
            value = make()
            setattr(owner, name, value)
            return value


def _taken(owner, name, known, source):
    """getattr(source, name) kept as owner's attribute (_kept); a name not in
    `known` is the AttributeError Python gives."""
    if name not in known:
        raise AttributeError(f"'{type(owner).__name__}' object has no attribute '{name}'", name=name, obj=owner)
    return _kept(owner, name, lambda: getattr(source, name))


class _Records:
    """The records of an open file as the compiled file gives them (dicts,
    the scan values, the timestamp), each made when first asked for and then
    kept: what a File and its data sets share, so that d.write_options()
    gives the dicts that f.file_header ... are, edits and all."""

    TAKEN = ("name", "upgraded", "file_header", "measurement", "vectors", "channels", "scan_header",
             "scan_values", "timestamp")
    __slots__ = ("_file", *TAKEN)

    def __init__(self, compiled):
        self._file = compiled

    def __getattr__(self, name):
        return _taken(self, name, _Records.TAKEN, self._file)


class DataSet:
    """One result of a file (one data header) with its values.

    index: the data header's number, from 0. label, x_unit, y_unit: texts;
    the y unit is the one the data header states, or else its channels'
    (squared for powers: "g²"), "" when none.
    valid: the slice of the points that carry data (a spectrum's measured
    lines, an octave file's bands without the extra point): d.x[d.valid],
    d.y[:, :, :, d.valid]. header: the data header's fields. scan_values: the
    value of each scan (the scan numbers of a waterfall) and its unit;
    scans_stated: true when those are the scan header's values. x, y:
    the values, read from the file when asked for (y as indexed).
    x_quantity: what the x values measure, "frequency", "time", "order" or
    "x" (the file does not say, or its x unit contradicts its x domain), as
    nqxdump's charts name it. x_unit_si, y_unit_si: the SI base units of the
    units ("rad·s⁻¹", "m²·s⁻⁴"; "" when dimensionless or, for y, not known);
    y_unit_factor: what a value times gives it in those units (None when not
    known).
    """

    # The attributes that the compiled data set gives as they are. These and
    # the others of _MADE are made when first asked for, then kept: opening a
    # file to read a scan makes none of them.
    _TAKEN = ("index", "label", "header", "x_unit", "y_unit", "x_quantity", "y_unit_factor")
    _MADE = (*_TAKEN, "valid", "scan_values", "scans_stated", "x_unit_si", "y_unit_si", "_file_name")
    __slots__ = ("_set", "_records", *_MADE, "_x", "_y", "_closed")

    def __init__(self, compiled, records):
        """compiled: the data set of the extension module; records: the
        _Records of its file."""
        self._set = compiled
        self._records = records
        self._x = None
        self._y = None
        self._closed = False  # by File.close()

    def __getattr__(self, name):
        # Called only for an attribute not set yet: those of _MADE are made.
        make = DataSet._MAKERS.get(name)
        if make is None:
            return _taken(self, name, DataSet._TAKEN, self._set)
        return _kept(self, name, lambda: make(self))

    def _scans_stated(self):
        """Whether the data set has one vector set per scan of the file's scan
        header, whose values are then those of its scans."""
        return bool(self._set.header["per_scan"]) and len(self._records.scan_values) == self._set.scans

    def _scan_values(self):
        """Of each scan: the scan variable's value and its unit where the scans
        are stated, else 0, 1, 2 ... and no unit."""
        if not self.scans_stated:
            return _np.arange(self._set.scans), ""
        scan_header = self._records.scan_header
        return self._records.scan_values, scan_header["scan_var_unit"]["label"].strip() if scan_header else ""

    # How those made otherwise than taken as they are are made.
    _MAKERS = {
        "valid": lambda d: slice(d._set.valid[0], d._set.valid[0] + d._set.valid[1]),
        "x_unit_si": lambda d: d._set.x_unit_si[0],
        "y_unit_si": lambda d: d._set.y_unit_si[0],
        "_file_name": lambda d: d._records.name,
        "scans_stated": _scans_stated,
        "scan_values": _scan_values,
    }

    @property
    def is_complex(self):
        return self._set.is_complex

    @property
    def x(self):
        """The x value of every point (float64, shape (points,))."""
        if self._x is None:
            self._x = self._set.x()
        return self._x

    @property
    def y(self):
        """Every vector of every scan: float32 or complex64, shape (scans,
        rows, columns, points), with a last axis of the values per point when
        a point holds more than one. An nqx.Values: indexing it reads just
        what the index takes from the file (d.y[5] one scan, d.y[:, 0, 0,
        100:200] those points of every scan); np.asarray(d.y), arithmetic
        and the other ndarray attributes read every value once and keep
        them."""
        if self._y is None:
            if self._closed and self._set.scans and self._set.rows and self._set.columns and self._set.points:
                self._set.vectors([0], [0], [0], 0, 1)  # the error of a closed file
            from ._values import Values
            self._y = Values(self._set, self._file_name)
        return self._y

    def scan(self, index):
        """The vectors of one scan, read alone: d.y[index]."""
        return self.y[index]

    def read(self, scans=slice(None), points=slice(None)):
        """The values of the given scans and points (an int, a slice or a
        sequence of indices each) of every vector, read alone:
        d.y[scans, :, :, points]."""
        return self.y[scans, :, :, points]

    def _vectors(self, scans, rows, columns):
        """The vectors of the given scans, rows and columns (lists of indices),
        read from the file: for readers that want part of a data set."""
        return self.y.outer((scans, rows, columns))

    def write_options(self):
        """The keywords of nqx.write that describe this data set as read, so
        that nqx.write(path, d.y, **d.write_options()) writes it again: its
        x values (x_start and x_increment where they are evenly spaced, else
        x), label, and every field of its data header, vector and channel
        headers, of the measurement and file header and of the scan header
        that a new file takes from its writer's caller (not those that the
        writer lays out: counts, sizes, offsets, value formats)."""
        r = self._records
        file_header, measurement, vectors, channels, scan_header = (
            r.file_header, r.measurement, r.vectors, r.channels, r.scan_header)
        h = self.header
        first = h["first_vector_index"]
        options = {"label": self.label.rstrip("\0"), "x_unit": "", "y_unit": ""}
        if h["x_spacing"] == 0:
            options.update(x_start=h["x_start"], x_increment=h["x_increment"])
        else:
            options["x"] = self.x
        options["data_header"] = _writable(h, _LAID_OUT["data_header"])
        options["measurement"] = _writable(measurement, ())
        options["file_header"] = _writable(file_header, _LAID_OUT["file_header"])
        options["vectors"] = [_writable(v, ()) for v in vectors[first:first + h["row_count"] * h["column_count"]]]
        options["channels"] = [_writable(c, ()) for c in channels]
        options["channel_count"] = len(channels)
        if scan_header is not None and h["per_scan"] and self.scans_stated:
            options["scan_header"] = _writable(scan_header, _LAID_OUT["scan_header"])
            options["scan_values"] = self.scan_values[0]
        return options

    def db_reference(self, ref=None):
        """What decibels of the values are taken against, as (value in the y
        unit, text): the reference of the quantity (20 µPa for pressure,
        1 µm/s² for acceleration, 1 nm/s for velocity, 1 pm for displacement,
        squared for powers: "(1 µm/s²)²"; 1 of the y unit for any other), or
        ref of the amplitude's unit (squared for powers), as nqxdump --db and
        --db-ref take them."""
        return self._set.db_reference(None if ref is None else float(ref))

    def db(self, ref=None, valid_only=False):
        """The values in decibels against db_reference(ref), as nqxdump's
        charts draw them: 10·log10 of the magnitude of powers, 20·log10 of
        other magnitudes; -inf for 0 (float64, the shape of y, or of its
        valid points)."""
        value, _ = self.db_reference(ref)
        y = self.y[:, :, :, self.valid] if valid_only else self.y
        magnitude = _np.abs(y).astype(_np.float64)
        with _np.errstate(divide="ignore", invalid="ignore"):
            return (10 if self._set.is_power else 20) * _np.log10(magnitude / value)

    def to_xarray(self, valid_only=True):
        """The values as an xarray.DataArray with dimensions scan, row, column
        and the x quantity (x_quantity: "frequency", "time", "order" or "x");
        the coordinates scan (the index), scan_value (the scan header's
        values with their unit, where the file has them) and x with its
        units; in attrs what a user reads (long_name, units, units_si,
        data_type, domain, valid_first, valid_count, valid_only) and the data
        header's fields as nqx_data_<field>, plain values that netCDF files
        take. valid_only: only the points that carry data."""
        from . import _exports
        return _exports.data_array(self, valid_only)

    def to_pandas(self, valid_only=True):
        """The values as a pandas.DataFrame indexed by x, one column per
        vector and scan (columns (scan, row, column)), the units in attrs."""
        from . import _exports
        return _exports.data_frame(self, valid_only)

    def __repr__(self):
        s = self._set
        shape = (s.scans, s.rows, s.columns, s.points) + ((s.values_per_point,) if s.values_per_point != 1 else ())
        dtype = "complex64" if s.is_complex else "float32"
        return (f"<nqx.DataSet {self.label!r}: y {dtype} {shape}, "
                f"x in {self.x_unit!r}, y in {self.y_unit!r}>")


class File:
    """A sound NQX file: its headers, read at opening, and its data sets.

    A context manager: the file is closed at the end of a with block, and
    values not read by then can no longer be read.
    """

    # The attributes that the compiled file gives as they are, made when
    # first asked for (the file's records were read and checked at opening),
    # then kept.
    _TAKEN = _Records.TAKEN
    __slots__ = ("_file", "_records", *_TAKEN, "data")

    def __init__(self, compiled):
        self._file = compiled
        self._records = _Records(compiled)
        self.data = [DataSet(d, self._records) for d in compiled.data]

    def __getattr__(self, name):
        return _taken(self, name, File._TAKEN, self._records)

    def close(self):
        """Closes the file; values already read stay (an nqx.Values taken
        from d.y before, but not read whole, can no longer read)."""
        self._file.close()
        for d in self.data:
            d._closed = True

    def save(self, path, overwrite=False):
        """Writes the file as the NQX file path, with the edits made to the
        dicts file_header, measurement, vectors[i], channels[i], scan_header
        and data[i].header (a direction may be given by name): only the
        fields whose values changed are written over the bytes read, so
        that an unedited file is saved as it was. Written as the converters
        write their files: whole or not at all, an existing file replaced only
        with overwrite=True (path may be the file it was read from). An edit
        that makes the file unsound raises nqx.Error and writes nothing."""
        channels = [_with_direction_code(c) for c in self.channels]
        self._file.save(_file_name(path), bool(overwrite), self.file_header, self.measurement,
                        list(self.vectors), channels, self.scan_header, [d.header for d in self.data])

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def to_xarray(self, valid_only=True):
        """The file as an xarray.Dataset: one variable per data set (named d0,
        d1 ..., as DataSet.to_xarray gives it); in attrs the file's source,
        title, producer, timestamp (ISO 8601) and channels (channel_labels,
        channel_points, channel_directions, channel_units), and the fields of
        its other records as nqx_<record>_<field>."""
        from . import _exports
        return _exports.dataset(self, valid_only)

    def export(self, path, to, valid_only=True, overwrite=False):
        """Writes the file's data sets with their values, units, scan and x
        coordinates and header fields as path, a file of format `to`:
        "netcdf" (netCDF-4, complex values as a last dimension "complex" of
        the real and imaginary parts; nqx.read_export reads them back),
        "hdf5" (complex as h5py's compound of r and i, one group per data
        set, every header field as attributes) or "mat" (MAT version 5: a
        struct per data set, complex where the values are). valid_only:
        only the points that carry data. Written whole or not at all, an
        existing file replaced only with overwrite=True; a format whose
        package is missing raises nqx.Error naming the Debian package.
        Returns path."""
        from . import export
        return export.export_file(self, path, to, valid_only, overwrite)

    def __repr__(self):
        return f"<nqx.File {self.name!r}: {len(self.data)} data set(s), {len(self.channels)} channel(s)>"


def open(source):
    """Opens and checks an NQX file: source is its path (str or
    os.PathLike), its bytes (any bytes-like object) or a binary file object.
    Reads the headers; the values are read when first asked for."""
    return File(_by_kind(source, _nqx.open, _nqx.from_bytes))


def check(source):
    """The layout problems of a file (path, bytes or binary file object), one
    text each after the file's name, as nqx.open's error names it; empty when
    it is sound."""
    return _by_kind(source, _nqx.check, _nqx.check_bytes)


def convert_trace(source, destination, overwrite=False, sync_folder=True):
    """Converts the KV 48270D trace file source into the NQX file destination,
    as 270TONQX does; returns [destination]. An existing destination is
    replaced only with overwrite=True. The file is synced before it takes its
    name; sync_folder=False leaves its folder unsynced, for a caller that
    renames the file elsewhere and syncs that folder itself."""
    return _nqx.convert_trace(_file_name(source), _file_name(destination), bool(overwrite), bool(sync_folder))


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


def _with_direction_code(channel):
    """A channel's fields with a direction given by name turned into its code."""
    direction = channel.get("direction") if isinstance(channel, dict) else None
    if not isinstance(direction, str):
        return channel
    try:
        return {**channel, "direction": _direction_code(direction)}
    except ValueError as error:
        raise Error(str(error)) from None


def _new_channels(channels, rows):
    """The fields of each row's channel header for write: from None, or a
    sequence of dicts of channel header fields or (point, direction) pairs,
    None for a channel left as it is."""
    if channels is None:
        return []
    channels = list(channels)
    if len(channels) > rows:
        raise Error(f"channels: the values have {rows} row(s), one channel each, not {len(channels)}")
    fields = []
    for channel in channels:
        if isinstance(channel, (tuple, list)):
            point, direction = channel
            channel = {"point_number": point, "direction": direction}
        fields.append(_with_direction_code(channel))
    return fields


def _values_of(y):
    """y as a C-contiguous float32 or complex64 array of shape (scans, rows,
    columns, points)."""
    values = _np.asarray(y)
    if values.dtype.kind not in "biufc":
        raise Error(f"y holds {values.dtype} values, not numbers")
    if values.ndim == 1:
        values = values.reshape(1, 1, 1, -1)
    elif values.ndim == 2:
        values = values.reshape(values.shape[0], 1, 1, values.shape[1])
    elif values.ndim != 4:
        raise Error(f"y has the shape {values.shape}: (points,), (scans, points) or (scans, rows, columns, points)")
    dtype = _np.complex64 if values.dtype.kind == "c" else _np.float32
    if values.dtype == dtype and values.flags.c_contiguous:
        return values  # written from where it lies, without a copy
    stored = _np.ascontiguousarray(values, dtype=dtype)
    if _all_finite(stored):
        return stored
    if _np.any(_np.isfinite(values) & ~_np.isfinite(stored)):
        raise Error("y holds a value too large for a 32-bit float")
    return stored


# Fields that a writer lays out itself, of every record and of some: what
# write_options leaves out and nqx.write takes from the values.
_RECORD_PREFIX = ("record_type", "record_size", "attached_record_offset")
_LAID_OUT = {
    "file_header": ("format_revision", "data_header_count", "vector_header_count", "channel_header_count",
                    "extra_record_count", "scan_header_count", "x_data_count", "data_header_offset",
                    "vector_header_offset", "channel_header_offset", "extra_record_offset", "scan_header_offset",
                    "x_data_offset", "y_data_offset"),
    "data_header": ("point_count", "x_spacing", "x_data_format", "x_per_point", "y_data_format", "y_per_point",
                    "y_is_complex", "first_vector_index", "row_count", "column_count", "per_scan"),
    "scan_header": ("scan_count", "last_scan_index", "scan_var_format"),
}


def _writable(fields, laid_out):
    """A record's fields but those a writer lays out."""
    return {name: value for name, value in fields.items() if name not in _RECORD_PREFIX and name not in laid_out}


def _code_of(field, value):
    """A code given by number or by its name as the reader shows it
    ("auto power spectrum", "frequency", "Hanning")."""
    if isinstance(value, str):
        names = {name.lower(): code for code, name in _nqx.CODE_NAMES[field].items()}
        if value.lower() not in names:
            raise Error(f"{field} {value!r} is not one of {', '.join(repr(n) for n in names)}")
        return names[value.lower()]
    return value


def _timestamp_fields(timestamp):
    """The file header's fields of a datetime (its local time, to the minute)."""
    return {"year": timestamp.year, "month_day": timestamp.month * 100 + timestamp.day,
            "hour_minute": timestamp.hour * 100 + timestamp.minute}


# The reader's forms of units and the format's: "g²" and "(m/s)²" are the
# square of a channel unit (a power), "²" elsewhere the text "^2".
_SUPERSCRIPTS = {"²": "^2", "³": "^3", "·": "*", "µ": "u"}


def _stored_unit(text):
    """(label as the format stores it, whether the values are a power of the
    channels' unit, so that the label is theirs): "g²" -> ("g", True),
    "(m/s)²" -> ("m/s", True), "m/s²" -> ("m/s^2", False), "V²/Hz" ->
    ("V^2/Hz", False)."""
    text = str(text)
    if text.endswith("²"):
        inner = text[:-1]
        if inner.startswith("(") and inner.endswith(")") and inner.count("(") == 1:
            return inner[1:-1], True
        if inner.isalpha() and inner.isascii():
            return inner, True
    for unicode, ascii_form in _SUPERSCRIPTS.items():
        text = text.replace(unicode, ascii_form)
    return text, False


def _all_finite(values, piece=1 << 20):
    """True when every value of a C-contiguous array is finite, looked at a
    piece at a time (in little memory beyond the array)."""
    flat = values.reshape(-1)
    return all(_np.isfinite(flat[i:i + piece]).all() for i in range(0, flat.size, piece))


def write(path, y, *, x=None, x_start=0.0, x_increment=1.0, x_unit="", y_unit="", label="", channels=None,
          overwrite=False, data_type=None, x_domain=None, timestamp=None, window=None, averages=None, span=None,
          center_frequency=None, file_header=None, measurement=None, data_header=None, vectors=None,
          scan_header=None, scan_values=None, channel_count=None):
    """Writes a new NQX file of one data set of values y: shape (points,),
    (scans, points) or (scans, rows, columns, points), real (stored as
    float32) or complex (complex64). x: the x value of each point, stored
    with the file (float64); without it x is evenly spaced, x_start + i *
    x_increment. x_unit, y_unit: unit labels of up to 9 characters ("Hz" or
    "s" makes the x axis frequency or time); label: up to 15 characters.
    channels: one entry per row of y, each a dict of channel header fields
    ({"channel_label": "accel", "point_number": 7, "direction": "Z"}), a
    (point, direction) pair or None (the defaults: points 1, 2 ..., direction
    NONE, the y unit); more entries than rows are channel headers that no
    row is (a frequency response's reference). Units may be given as the
    reader gives them: "g²" or "(m/s)²" (the values are powers of the
    channels' unit "g"), "m/s²", "m/s^2", "V²/Hz" (stored as "m/s^2",
    "V^2/Hz", with the factor and exponents of the unit table's rows they are
    made of).
    The measurement: data_type and x_domain (code or name: "auto power
    spectrum", "time"), timestamp (a datetime, to the minute), window (each
    channel's window: code or name, "Hanning"), averages, span and
    center_frequency (Hz). Any field of the records by name, as File.save
    takes them: file_header, measurement, data_header and scan_header dicts,
    vectors (a dict or None per vector); scan_values, the scan variable's
    value of each scan (1, 2, 3 ... unless given), and channel_count, the
    channel headers (one per row unless given). d.write_options() gives them
    all for a data set read. The file reads back with the same values, units, label
    and fields. Written as the converters write their files: whole or not at
    all, an existing file replaced only with overwrite=True. Returns path."""
    values = _values_of(y)
    if values.size == 0:
        raise Error(f"y has the shape {_np.shape(y)}: a data set needs at least one point and one value")
    x_values = None
    if x is not None:
        x_values = _np.ascontiguousarray(x, dtype=_np.float64)
        if x_values.ndim != 1:
            raise Error(f"x has the shape {x_values.shape}: one value per point, (points,)")
    try:
        label_bytes = str(label).encode("latin-1")
    except UnicodeEncodeError:
        raise Error(f"the label {label!r} holds a character that a text field cannot (one byte each, Latin-1)") from None
    x_label, _ = _stored_unit(x_unit)
    y_label, power = _stored_unit(y_unit)
    data = {}
    if power:
        # The channels' unit, squared: as an auto power spectrum of each row.
        data["y_is_power"] = 1
        vectors = vectors if vectors is not None else [
            {"column_channel": k % values.shape[1], "column_power": 48}
            for k in range(values.shape[1] * values.shape[2])]
    if data_type is not None:
        data["data_type"] = _code_of("data_type", data_type)
    if x_domain is not None:
        data["x_domain"] = _code_of("x_domain", x_domain)
        data["freq_domain_flag"] = int(data["x_domain"] == 0)
    data.update(data_header or {})
    if power and "y_unit_valid" not in data:
        data.update(y_unit_valid=0)
    meas = {}
    if averages is not None:
        meas["average_count"] = int(averages)
    if span is not None:
        meas.update(span=float(span), span_f=float(span))
    if center_frequency is not None:
        meas.update(center_freq=float(center_frequency), center_freq_f=float(center_frequency))
    meas.update(measurement or {})
    file_fields = _timestamp_fields(timestamp) if timestamp is not None else {}
    file_fields.update(file_header or {})
    channel_list = list(channels) if channels is not None else []
    if window is not None:
        code = _code_of("window_type", window)
        channel_list += [None] * (values.shape[1] - len(channel_list))
        channel_list = [{**(c if isinstance(c, dict) else {} if c is None else
                            {"point_number": c[0], "direction": c[1]}), "window_type": code} for c in channel_list]
    if scan_header is not None and values.shape[0] == 1:
        scan_header = None  # a file of one scan has none
    if scan_values is not None:
        scan_values = _np.ascontiguousarray(scan_values, dtype=_np.float32).reshape(-1)
    headers = values.shape[1] if channel_count is None else int(channel_count)
    _nqx.write(_file_name(path), values, x_values, float(x_start), float(x_increment), x_label, y_label,
               label_bytes, _new_channels(channel_list, headers), bool(overwrite),
               file_fields or None, meas or None, data or None, list(vectors or []), scan_header,
               -1 if channel_count is None else headers, scan_values)
    return path


def read_export(path):
    """A netCDF file that File.export wrote (or any netCDF file) as an
    xarray.Dataset read whole, the variables of complex values stored as
    their two parts complex again."""
    from . import export
    return export.read_export(path)


def convert_registers(source, directory=".", overwrite=False, points=None, sync_folder=True):
    """Converts the KV 4710D register file source into one NQX file per
    register, "<register number>.DAT" in directory, as 10TONQX does; later
    scans of a register are added to its file. points sets the measurement
    point and direction of the channels, e.g. {0: (7, "Z")} (the defaults are
    points 1 and 2, direction NONE). Returns the paths written. sync_folder:
    as for convert_trace."""
    return _nqx.convert_registers(_file_name(source), _file_name(directory), bool(overwrite),
                                  _channel_points(points), bool(sync_folder))
