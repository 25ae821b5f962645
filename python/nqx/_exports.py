"""The values of NQX files for xarray and pandas: named dimensions, the x and
scan coordinates with their units, and the headers as flat attributes of
plain values (texts, numbers, lists of numbers), which netCDF files take.
xarray and pandas are imported when first needed; the rest of the module
works without them."""

import importlib

import numpy as np

_HEADER_PREFIX = ("record_type", "record_size", "attached_record_offset")
# The directory of the file header: where the lists lie in the file, nothing
# that a copy of the values keeps.
_DIRECTORY_FIELDS = ("data_header_count", "vector_header_count", "channel_header_count",
                     "extra_record_count", "scan_header_count", "x_data_count",
                     "data_header_offset", "vector_header_offset", "channel_header_offset",
                     "extra_record_offset", "scan_header_offset", "x_data_offset", "y_data_offset")


def _require(module, what):
    try:
        return importlib.import_module(module)
    except ImportError:
        raise ImportError(f"{what} needs {module} (Debian: python3-{module})") from None


def flat_fields(fields, prefix="", skip=_HEADER_PREFIX):
    """A record's fields as flat attributes: a unit block becomes
    <name>_label, <name>_factor and <name>_exponents."""
    attrs = {}
    for name, value in fields.items():
        if name in skip:
            continue
        if isinstance(value, dict):
            for part, inner in value.items():
                attrs[f"{prefix}{name}_{part}"] = inner
        else:
            attrs[f"{prefix}{name}"] = value
    return attrs


def x_name(d):
    """The dimension of the x values: their quantity as the library derives
    it for every reader ("frequency", "time", "order"; "x" where the file
    does not say or its x unit contradicts its x domain)."""
    return d.x_quantity


def _points(d, valid_only):
    return d.valid if valid_only else slice(None)


def _dimensions(d, x_dim):
    dims = ["scan", "row", "column", x_dim]
    if d.header["y_per_point"] != 1:
        dims.append("value")
    return dims


def _coordinates(d, valid_only):
    x_dim = x_name(d)
    scan_values, scan_unit = d.scan_values
    header = d.header
    return x_dim, {
        "scan": ("scan", scan_values, {"units": scan_unit} if scan_unit else {}),
        "row": ("row", np.arange(header["row_count"])),
        "column": ("column", np.arange(header["column_count"])),
        x_dim: (x_dim, d.x[_points(d, valid_only)], {"units": d.x_unit, "long_name": x_dim.capitalize()}),
    }


def _attributes(d, valid_only):
    first, stop = d.valid.start, d.valid.stop
    attrs = {"units": d.y_unit, "long_name": d.label}
    attrs.update(flat_fields(d.header))
    attrs.update({"valid_first": first, "valid_count": stop - first, "valid_only": int(bool(valid_only))})
    return attrs


def data_array(d, valid_only, values=None):
    """DataSet.to_xarray. values: what to give xarray in place of the values
    read now (a lazily read array)."""
    xr = _require("xarray", "to_xarray")
    x_dim, coords = _coordinates(d, valid_only)
    if values is None:
        values = d.y[:, :, :, _points(d, valid_only)]
    # Made of the values as they are: a DataArray made of an xarray.Variable
    # would read a lazily read array whole.
    return xr.DataArray(values, dims=_dimensions(d, x_dim), coords=coords, attrs=_attributes(d, valid_only),
                        name=f"d{d.index}")


def file_attributes(f):
    """The file's headers as flat attributes: the file header (without its
    directory) and the measurement header by their field names, each vector
    and channel header under vector<i>_ and channel<i>_, the scan header under
    scan_; the timestamp in ISO 8601 where the file records one."""
    attrs = flat_fields(f.file_header, skip=_HEADER_PREFIX + _DIRECTORY_FIELDS)
    attrs.update(flat_fields(f.measurement))
    if f.timestamp is not None:
        attrs["timestamp"] = f.timestamp.isoformat(timespec="minutes")
    for i, vector in enumerate(f.vectors):
        attrs.update(flat_fields(vector, f"vector{i}_"))
    for i, channel in enumerate(f.channels):
        attrs.update(flat_fields(channel, f"channel{i}_"))
    if f.scan_header is not None:
        attrs.update(flat_fields(f.scan_header, "scan_"))
    attrs["source"] = f.name
    return attrs


def _rename_clashing(array, taken):
    """Renames each dimension of array whose coordinate a variable before it
    already has with other values: d1's "frequency" becomes "frequency_d1"."""
    renames = {}
    for dim in array.dims:
        if dim in taken and not np.array_equal(taken[dim], array[dim].values, equal_nan=True):
            renames[dim] = f"{dim}_{array.name}"
    return array.rename(renames) if renames else array


def dataset(f, valid_only, values_of=None):
    """File.to_xarray. values_of(d): what to give xarray for a data set's
    values in place of d.y."""
    xr = _require("xarray", "to_xarray")
    variables = {}
    taken = {}
    for d in f.data:
        values = values_of(d) if values_of is not None else None
        array = _rename_clashing(data_array(d, valid_only, values), taken)
        for dim in array.dims:
            taken.setdefault(dim, array[dim].values)
        variables[array.name] = array
    return xr.Dataset(variables, attrs=file_attributes(f))


def data_frame(d, valid_only):
    """DataSet.to_pandas: indexed by x, one column per vector and scan, named
    (scan, row, column) (and value, when a point holds several)."""
    pd = _require("pandas", "to_pandas")
    points = _points(d, valid_only)
    y = d.y[:, :, :, points]
    rows, columns = y.shape[1:3]
    per_point = d.header["y_per_point"]
    # Points first: one row per point, the vectors side by side.
    values = np.moveaxis(y, 3, 0).reshape(y.shape[3], -1)
    names = ["scan", "row", "column"] + (["value"] if y.ndim == 5 else [])
    levels = [d.scan_values[0], np.arange(rows), np.arange(columns)] + ([np.arange(per_point)] if y.ndim == 5 else [])
    frame = pd.DataFrame(values, index=pd.Index(d.x[points], name=x_name(d)),
                         columns=pd.MultiIndex.from_product(levels, names=names))
    frame.attrs = {"label": d.label, "x_unit": d.x_unit, "y_unit": d.y_unit,
                   "units": {x_name(d): d.x_unit, "values": d.y_unit}}
    return frame
