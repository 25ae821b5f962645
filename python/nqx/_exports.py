"""The values of NQX files for xarray and pandas, and what every export of
them carries: named dimensions, the x coordinate and the scan coordinate
(the scan index, and the scan header's values with their unit where the file
has them), the attributes that a user reads (label, units, also in SI, data
type and domain by name, timestamp, valid range, channels) and the raw header
fields under the prefix "nqx_". Every attribute is a plain value (a text, a
number, a list of numbers or texts), as netCDF files take them. xarray and
pandas are imported when first needed; the rest of the module works without
them."""

import importlib
import re

import numpy as np

from . import _nqx

# The fields of a record that say where it lies in the file, nothing that a
# copy of the values keeps.
_LAYOUT_FIELDS = ("record_type", "record_size", "attached_record_offset")
# The directory of the file header: where the lists lie in the file.
_DIRECTORY_FIELDS = ("data_header_count", "vector_header_count", "channel_header_count",
                     "extra_record_count", "scan_header_count", "x_data_count",
                     "data_header_offset", "vector_header_offset", "channel_header_offset",
                     "extra_record_offset", "scan_header_offset", "x_data_offset", "y_data_offset")
# The bytes of a record that no field uses (spare_98, ...).
_SPARE = re.compile(r"spare_\d+$")
# The prefix of the raw header fields among the attributes.
RAW_PREFIX = "nqx_"


def require(module, what, package=None):
    """The module imported, or an ImportError of one line that names the
    Debian package that brings it."""
    try:
        return importlib.import_module(module)
    except ImportError:
        raise ImportError(f"{what} needs {module} (Debian: {package or 'python3-' + module})") from None


def code_name(field, code):
    """The name of a code of a header field ("auto power spectrum" for
    data_type 2), as nqxdump prints it; "code N" for a code without one."""
    return _nqx.CODE_NAMES[field].get(code, f"code {code}")


def flat_fields(fields, spares=True):
    """A record's fields as flat attributes, without those of its layout: a
    unit block becomes <name>_label, <name>_factor and <name>_exponents.
    spares: also the fields of the record's unused bytes."""
    attrs = {}
    for name, value in fields.items():
        if name in _LAYOUT_FIELDS or name in _DIRECTORY_FIELDS or (not spares and _SPARE.match(name)):
            continue
        if isinstance(value, dict):
            for part, inner in value.items():
                attrs[f"{name}_{part}"] = inner
        else:
            attrs[name] = value
    return attrs


def records(f, spares=True):
    """Every header record of the file but the data headers, by name (file,
    measurement, vector0 ..., channel0 ..., scan), each as flat fields."""
    named = {"file": f.file_header, "measurement": f.measurement}
    named.update((f"vector{i}", v) for i, v in enumerate(f.vectors))
    named.update((f"channel{i}", c) for i, c in enumerate(f.channels))
    if f.scan_header is not None:
        named["scan"] = f.scan_header
    return {name: flat_fields(fields, spares) for name, fields in named.items()}


def x_name(d):
    """The dimension of the x values: their quantity as the library derives
    it for every reader ("frequency", "time", "order"; "x" where the file
    does not say or its x unit contradicts its x domain)."""
    return d.x_quantity


def si_units(d):
    """The SI units of a data set's x and y values, as the library renders
    the exponents the file stores: (x, y), "" for dimensionless values or a
    y unit not known."""
    return d.x_unit_si, d.y_unit_si


def points_of(d, valid_only):
    """The slice of the points an export takes: those that carry data, or all."""
    return d.valid if valid_only else slice(None)


def dimensions(d):
    """The dimensions of a data set's values: scan, row, column, the x
    quantity and, where a point holds several values, value."""
    dims = ["scan", "row", "column", x_name(d)]
    if d.header["y_per_point"] != 1:
        dims.append("value")
    return dims


def scan_coordinates(d):
    """{name: (dimension, values, attrs)} of the scans: the index 0, 1, ...
    of every file, and the scan header's values with their unit where the
    file has them."""
    values, unit = d.scan_values
    coords = {"scan": ("scan", np.arange(len(values)), {"long_name": "Scan index"})}
    if d.scans_stated:
        coords["scan_value"] = ("scan", np.asarray(values), {"units": unit, "long_name": "Scan value"})
    return coords


def x_attributes(d):
    x_si, _ = si_units(d)
    return {"units": d.x_unit, "units_si": x_si, "long_name": x_name(d).capitalize()}


def data_attributes(d, valid_only):
    """What a user reads of a data set, then its data header's fields
    (nqx_data_<field>, the unused bytes left out)."""
    header = d.header
    _, y_si = si_units(d)
    first, stop = d.valid.start, d.valid.stop
    attrs = {"long_name": d.label.strip(), "units": d.y_unit, "units_si": y_si,
             "data_type": code_name("data_type", header["data_type"]),
             "domain": code_name("x_domain", header["x_domain"]),
             "valid_first": first, "valid_count": stop - first, "valid_only": int(bool(valid_only))}
    attrs.update((f"{RAW_PREFIX}data_{k}", v) for k, v in flat_fields(header, spares=False).items())
    return attrs


# The attributes that are lists whatever their length (netCDF gives back a
# list of one as its one value).
LIST_ATTRIBUTES = ("channel_labels", "channel_points", "channel_directions", "channel_units")


def channel_lists(f):
    """The channels of a file as lists, one entry per channel header."""
    return {"channel_labels": [c["channel_label"].strip() for c in f.channels],
            "channel_points": [c["point_number"] for c in f.channels],
            "channel_directions": [code_name("direction", c["direction"]) for c in f.channels],
            "channel_units": [c["eu_unit"]["label"].strip() for c in f.channels]}


def timestamp_text(f):
    """The measurement's time in ISO 8601 ("1991-12-24T09:05"), "" without one."""
    return f.timestamp.isoformat(timespec="minutes") if f.timestamp is not None else ""


def file_attributes(f):
    """What a user reads of a file (its name, title, producer, timestamp in
    ISO 8601, channels), then the fields of its other records under
    nqx_<record>_ (nqx_measurement_span, nqx_channel0_point_number, ...)."""
    attrs = {"source": f.name, "title": f.measurement["meas_title"].strip(),
             "producer": code_name("producer_code", f.file_header["producer_code"])}
    if f.timestamp is not None:
        attrs["timestamp"] = timestamp_text(f)
    attrs.update(channel_lists(f))
    for record, fields in records(f, spares=False).items():
        attrs.update((f"{RAW_PREFIX}{record}_{k}", v) for k, v in fields.items())
    return attrs


def data_array(d, valid_only, values=None):
    """DataSet.to_xarray. values: what to give xarray in place of the values
    read now (a lazily read array)."""
    xr = require("xarray", "to_xarray")
    points = points_of(d, valid_only)
    x_dim = x_name(d)
    coords = scan_coordinates(d)
    coords.update({"row": ("row", np.arange(d.header["row_count"])),
                   "column": ("column", np.arange(d.header["column_count"])),
                   x_dim: (x_dim, d.x[points], x_attributes(d))})
    if values is None:
        values = d.y[:, :, :, points]
    # Made of the values as they are: a DataArray made of an xarray.Variable
    # would read a lazily read array whole.
    return xr.DataArray(values, dims=dimensions(d), coords=coords, attrs=data_attributes(d, valid_only),
                        name=f"d{d.index}")


def _rename_clashing(array, taken):
    """Renames each dimension of array whose coordinate a variable before it
    already has with other values: d1's "frequency" becomes "frequency_d1"
    (and a coordinate along it, such as "scan_value", "scan_value_d1")."""
    renames = {}
    for dim in array.dims:
        if dim in taken and not np.array_equal(taken[dim], array[dim].values, equal_nan=True):
            renames[dim] = f"{dim}_{array.name}"
    for name, coord in array.coords.items():
        if name not in array.dims and any(dim in renames for dim in coord.dims):
            renames[name] = f"{name}_{array.name}"
    return array.rename(renames) if renames else array


def dataset(f, valid_only, values_of=None):
    """File.to_xarray. values_of(d): what to give xarray for a data set's
    values in place of d.y."""
    xr = require("xarray", "to_xarray")
    variables = {}
    taken = {}
    for d in f.data:
        values = values_of(d) if values_of is not None else None
        array = _rename_clashing(data_array(d, valid_only, values), taken)
        for name, coord in array.coords.items():
            taken.setdefault(name, coord.values)
        variables[array.name] = array
    return xr.Dataset(variables, attrs=file_attributes(f))


def data_frame(d, valid_only):
    """DataSet.to_pandas: indexed by x, one column per vector and scan, named
    (scan, row, column) (and value, when a point holds several)."""
    pd = require("pandas", "to_pandas")
    points = points_of(d, valid_only)
    y = d.y[:, :, :, points]
    rows, columns = y.shape[1:3]
    per_point = d.header["y_per_point"]
    # Points first: one row per point, the vectors side by side.
    # One column per vector (and value), also for points of which there are none.
    values = np.moveaxis(y, 3, 0).reshape(y.shape[3], int(np.prod(y.shape[:3] + y.shape[4:])))
    names = ["scan", "row", "column"] + (["value"] if y.ndim == 5 else [])
    levels = [d.scan_values[0], np.arange(rows), np.arange(columns)] + ([np.arange(per_point)] if y.ndim == 5 else [])
    frame = pd.DataFrame(values, index=pd.Index(d.x[points], name=x_name(d)),
                         columns=pd.MultiIndex.from_product(levels, names=names))
    frame.attrs = {"label": d.label, "x_unit": d.x_unit, "y_unit": d.y_unit,
                   "units": {x_name(d): d.x_unit, "values": d.y_unit}}
    return frame
