"""Exports of NQX files into the containers that analysis tools read:
netCDF-4, HDF5 and MAT (version 5), complex values and every header field
included, and the command nqx-export (man nqx-export).

Every export carries, per data set, its values (all points or those that
carry data), the x values with their unit (also in SI), the scan index and
the scan header's values with their unit, the label, the y unit (also in
SI), the data type and domain by name and the valid range; per file its
name, title, producer, timestamp (ISO 8601) and channels (labels, points,
directions, units), and the fields of the headers.

- netCDF-4 (File.to_xarray's dataset, through xarray and netCDF4): netCDF
  has no complex type, so a complex variable is stored as float32 with a
  last dimension "complex" of size 2, index 0 the real and 1 the imaginary
  part, and the attribute complex_dimension = "complex" says so.
  read_export() gives the complex values back; complex_as_parts() and
  complex_from_parts() do the same for any xarray dataset. The raw header
  fields are attributes nqx_<record>_<field> (the records' unused bytes left
  out).
- HDF5 (h5py): the file's attributes on the root, every field of every
  header record as attributes of /header/<record> (file, measurement,
  vector0, channel0, ..., scan), and one group per data set (/d0, ...) with
  the data sets y (complex as h5py's compound of r and i), x (a dimension
  scale of y), scan and scan_value, its attributes, and its data header's
  fields as attributes of /d0/header.
- MAT (scipy's savemat, version 5, which Octave and MATLAB load): a struct
  per data set (d0, ...) with y (complex where it is), x, the units, label
  and valid range and header (its data header's fields), and a struct file
  with the file's attributes and header (a struct per record).

Each export is written whole: into a temporary file in the destination's
folder, synced, then given its name (an existing file is replaced only when
asked); on any failure nothing is left under the name and an old file stays
as it was."""

import argparse
import io
import os
import signal
import sys
import errno
import tempfile
import threading

import numpy as np

import nqx
from nqx import _exports

PROGRAM = "nqx-export"
COMPLEX_DIMENSION = "complex"

# Each format: the extension of its files, the module that writes them and
# the Debian package that brings it.
FORMATS = {
    "netcdf": (".nc", "netCDF4", "python3-netcdf4"),
    "hdf5": (".h5", "h5py", "python3-h5py"),
    "mat": (".mat", "scipy.io", "python3-scipy"),
}


class ExportError(nqx.Error):
    """An export that could not be made (one line of text)."""


def _needs(to):
    """The module that writes format `to`, or an ExportError that names its
    Debian package."""
    if to not in FORMATS:
        raise ValueError(f"to={to!r} is not one of {', '.join(FORMATS)}")
    _, module, package = FORMATS[to]
    try:
        return _exports.require(module, f"the {to} export", package)
    except ImportError as error:
        raise ExportError(str(error)) from None


# ---------------------------------------------------------------------------
# Complex values in netCDF: two float parts along a last dimension.

def complex_as_parts(ds):
    """ds (an xarray Dataset) with each complex variable as its real and
    imaginary parts along a last dimension "complex" (0 real, 1 imaginary),
    its attribute complex_dimension naming that dimension: what netCDF files
    take. The parts of complex64 values are their float32 halves, bit for
    bit."""
    xr = _exports.require("xarray", "complex_as_parts")
    parts = {}
    for name, variable in ds.data_vars.items():
        if np.iscomplexobj(variable):
            stacked = xr.concat([variable.real, variable.imag], dim=COMPLEX_DIMENSION)
            stacked = stacked.transpose(*variable.dims, COMPLEX_DIMENSION)
            stacked.attrs = {**variable.attrs, "complex_dimension": COMPLEX_DIMENSION}
            parts[name] = stacked
    return ds.assign(parts) if parts else ds


def complex_from_parts(ds):
    """The inverse of complex_as_parts: each variable with the attribute
    complex_dimension becomes complex again."""
    joined = {}
    for name, variable in ds.data_vars.items():
        dim = variable.attrs.get("complex_dimension")
        if dim is None or dim not in variable.dims or variable.sizes[dim] != 2:
            continue
        real, imaginary = variable.isel({dim: 0}), variable.isel({dim: 1})
        dtype = np.complex64 if real.dtype == np.float32 else np.complex128
        values = np.empty(real.shape, dtype)
        values.real, values.imag = real.values, imaginary.values
        complex_variable = real.copy(data=values)
        complex_variable.attrs = {k: v for k, v in variable.attrs.items() if k != "complex_dimension"}
        joined[name] = complex_variable
    # Each in its place among the variables; the dimension of the parts goes
    # with the last variable that had it.
    return ds.assign(joined) if joined else ds


def _netcdf_ready(ds):
    """The dataset as a netCDF file stores it: complex as parts, and no fill
    value added to any variable (the values stay as they were, NaN too)."""
    ds = complex_as_parts(ds)
    encoding = {name: {"_FillValue": None} for name in ds.variables}
    return ds, encoding


def read_export(path):
    """A netCDF file of an export (or any netCDF file) as an xarray Dataset,
    read whole, with the variables stored by the complex convention complex
    again: the dataset that File.to_xarray gave."""
    _needs("netcdf")
    xr = _exports.require("xarray", "read_export")
    with xr.open_dataset(path, engine="netcdf4", mask_and_scale=False) as ds:
        ds = complex_from_parts(ds.load())
    for attrs in [ds.attrs] + [v.attrs for v in ds.variables.values()]:
        attrs.update((name, _as_list(name, value)) for name, value in list(attrs.items()))
    return ds


def _as_list(name, value):
    """An attribute as the dataset had it: lists as lists."""
    if isinstance(value, np.ndarray):
        return value.tolist()
    if name in _exports.LIST_ATTRIBUTES and not isinstance(value, list):
        return [value.item() if isinstance(value, np.generic) else value]
    return value


# ---------------------------------------------------------------------------
# What the HDF5 and MAT exports take from a file.

def _data_model(d, valid_only):
    """A data set as the HDF5 and MAT exports write it."""
    points = _exports.points_of(d, valid_only)
    scans = _exports.scan_coordinates(d)
    return {
        "name": f"d{d.index}",
        "y": d.y[:, :, :, points],
        "x": d.x[points],
        "x_name": _exports.x_name(d),
        "x_attrs": _exports.x_attributes(d),
        "scan": scans["scan"][1],
        "scan_value": scans["scan_value"][1] if "scan_value" in scans else None,
        "scan_unit": d.scan_values[1],
        "attrs": {k: v for k, v in _exports.data_attributes(d, valid_only).items()
                  if not k.startswith(_exports.RAW_PREFIX)},
        "header": _exports.flat_fields(d.header),
    }


def _file_model(f):
    attrs = {k: v for k, v in _exports.file_attributes(f).items() if not k.startswith(_exports.RAW_PREFIX)}
    attrs["timestamp"] = _exports.timestamp_text(f)
    return attrs, _exports.records(f)


# ---------------------------------------------------------------------------
# The writers: each writes the export of f into the file `path`.

def _netcdf_image(f, valid_only):
    netcdf = _needs("netcdf")
    xr = _exports.require("xarray", "the netcdf export", "python3-xarray")
    ds, encoding = _netcdf_ready(f.to_xarray(valid_only))
    image = netcdf.Dataset("export.nc", mode="w", format="NETCDF4", memory=1024)
    try:
        ds.dump_to_store(xr.backends.NetCDF4DataStore(image), encoding=encoding)
    except BaseException:
        image.close()
        raise
    return image.close()


def _h5_value(h5py, value):
    """An attribute value as h5py stores it: texts as UTF-8 strings."""
    if isinstance(value, (list, tuple)) and (not value or isinstance(value[0], str)) and \
            all(isinstance(v, str) for v in value):
        return np.array(value, dtype=h5py.string_dtype())
    return value


def _h5_attributes(h5py, node, attrs):
    for name, value in attrs.items():
        node.attrs[name] = _h5_value(h5py, value)


def _hdf5_image(f, valid_only):
    h5py = _needs("hdf5")
    attrs, records = _file_model(f)
    image = io.BytesIO()
    with h5py.File(image, "w") as out:
        _h5_attributes(h5py, out, attrs)
        headers = out.create_group("header")
        for record, fields in records.items():
            _h5_attributes(h5py, headers.create_group(record), fields)
        for d in f.data:
            m = _data_model(d, valid_only)
            group = out.create_group(m["name"])
            _h5_attributes(h5py, group, m["attrs"])
            _h5_attributes(h5py, group.create_group("header"), m["header"])
            y = group.create_dataset("y", data=m["y"], track_times=False)
            _h5_attributes(h5py, y, {"units": m["attrs"]["units"], "long_name": m["attrs"]["long_name"]})
            x = group.create_dataset("x", data=m["x"], track_times=False)
            _h5_attributes(h5py, x, m["x_attrs"])
            x.make_scale(m["x_name"])
            y.dims[3].attach_scale(x)
            scan = group.create_dataset("scan", data=m["scan"], track_times=False)
            scan.make_scale("scan")
            y.dims[0].attach_scale(scan)
            if m["scan_value"] is not None:
                value = group.create_dataset("scan_value", data=m["scan_value"], track_times=False)
                value.attrs["units"] = m["scan_unit"]
    return image.getbuffer()


def _mat_value(value):
    """An attribute value as savemat stores it: a list of texts as a cell
    array, any other list as a row of numbers."""
    if isinstance(value, (list, tuple)):
        if all(isinstance(v, str) for v in value) and value:
            cells = np.empty((1, len(value)), dtype=object)
            cells[0, :] = value
            return cells
        return np.asarray(value, dtype=np.float64 if not value else None).reshape(1, -1)
    return value


def _mat_struct(fields):
    return {name: _mat_value(value) for name, value in fields.items()}


def _mat_writer(stream):
    """A writer of MAT version 5 files that stores texts as MATLAB and
    Octave do, in UTF-16 code units: savemat's UTF-8 texts load cut short in
    Octave ("g²" as "g\xc2")."""
    from scipy.io.matlab import _mio5, _mio5_params, _miobase

    class TextsInUtf16(_mio5.VarWriter5):
        def write_char(self, arr, codec="ascii"):
            chars = _miobase.arr_to_chars(arr) if arr.dtype.kind == "U" and arr.size else None
            text = "".join(chars.T.ravel()) if chars is not None else ""
            if text.isascii() or any(ord(c) > 0xFFFF for c in text):
                return super().write_char(arr, codec)
            self.write_header(chars.shape, _mio5_params.mxCHAR_CLASS)
            self.write_element(np.frombuffer(text.encode("utf-16-le"), "<u2"), mdtype=_mio5_params.miUTF16)

    writer = _mio5.MatFile5Writer(stream, unicode_strings=True, long_field_names=True, oned_as="column")
    writer.write_file_header()
    writer._matrix_writer = TextsInUtf16(writer)
    return writer


def _mat_image(f, valid_only):
    _needs("mat")
    attrs, records = _file_model(f)
    variables = {"file": {**_mat_struct(attrs), "header": {r: _mat_struct(v) for r, v in records.items()}}}
    for d in f.data:
        m = _data_model(d, valid_only)
        struct = {"y": m["y"], "x": m["x"].reshape(-1, 1), "x_name": m["x_name"],
                  "x_unit": m["x_attrs"]["units"], "x_unit_si": m["x_attrs"]["units_si"],
                  "scan": m["scan"].reshape(-1, 1), "scan_unit": m["scan_unit"]}
        if m["scan_value"] is not None:
            struct["scan_value"] = np.asarray(m["scan_value"]).reshape(-1, 1)
        struct.update(_mat_struct(m["attrs"]))
        struct["header"] = _mat_struct(m["header"])
        variables[m["name"]] = struct
    image = io.BytesIO()
    writer = _mat_writer(image)
    for name, value in variables.items():
        writer._matrix_writer.write_top(value, name.encode("latin-1"), False)
    return image.getbuffer()


# Each format's writer: the bytes of the export of a File, made in memory, so
# that every write to the disk is this module's own (with the system's
# errors, and nothing of the libraries' left on the disk after a failure).
_IMAGES = {"netcdf": _netcdf_image, "hdf5": _hdf5_image, "mat": _mat_image}


# ---------------------------------------------------------------------------
# Writing whole.

def _shown(path):
    return nqx._shown(os.fsdecode(path))


def _reason(error):
    """The system's words for a failed file operation."""
    return nqx._system_text(error)


def _write_all(fd, data):
    view = memoryview(data).cast("B")
    while view:
        view = view[os.write(fd, view):]


def _hidden_name(folder, name):
    """A name for a temporary file beside name in folder: hidden, unused,
    cut to fit the limit of a name."""
    stem = os.fsencode(name)[:200].decode("utf-8", "ignore")
    return os.path.join(folder, f".{stem}.{os.getpid()}-{next(tempfile._get_candidate_names())}.tmp")


def _open_unnamed(folder):
    """A new file without a name in folder (O_TMPFILE), or None where the
    file system has none."""
    try:
        return os.open(folder, os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC, 0o666)
    except (OSError, AttributeError) as error:
        if getattr(error, "errno", None) in (None, errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL):
            return None
        raise


class _Temporary:
    """The file an export is written into: unnamed where the file system
    allows (nothing of it stays after a kill), else of a hidden name beside
    the destination; given its name only when complete."""

    def __init__(self, folder, name):
        self.folder = folder
        self.name = name
        self.path = None
        self.fd = _open_unnamed(folder)
        if self.fd is None:
            for _ in range(100):
                path = _hidden_name(folder, name)
                try:
                    self.fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
                    self.path = path
                    break
                except FileExistsError:
                    continue
            else:
                raise FileExistsError(errno.EEXIST, os.strerror(errno.EEXIST))

    def publish(self, destination, overwrite):
        """Gives the complete file the name destination: a link that fails
        when a file of that name exists, or with overwrite a rename over it."""
        if self.path is None:
            if not overwrite:
                self._link_unnamed(destination)
                return
            self.path = _hidden_name(self.folder, self.name)
            self._link_unnamed(self.path)
        if overwrite:
            os.rename(self.path, destination)
        else:
            os.link(self.path, destination)
            os.unlink(self.path)
        self.path = None

    def _link_unnamed(self, path):
        # linkat with AT_SYMLINK_FOLLOW (which os.link asks for only with a
        # folder descriptor) links the file that the descriptor's entry in
        # /proc names.
        folder = os.open(os.path.dirname(os.path.abspath(path)), os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            os.link(f"/proc/self/fd/{self.fd}", os.path.basename(path), dst_dir_fd=folder, follow_symlinks=True)
        finally:
            os.close(folder)

    def remove(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
        if self.path is not None:
            try:
                os.unlink(self.path)
            except OSError:
                pass
            self.path = None


_STOPPING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class _signals_held:
    """Holds back the signals that stop a run while a temporary file is
    removed, so that a stop cannot cut the removal short (in the main
    thread; elsewhere signals reach the main thread anyway)."""

    def __enter__(self):
        self._held = threading.current_thread() is threading.main_thread()
        if self._held:
            self._before = signal.pthread_sigmask(signal.SIG_BLOCK, _STOPPING_SIGNALS)

    def __exit__(self, *exception):
        if self._held:
            signal.pthread_sigmask(signal.SIG_SETMASK, self._before)


def write_whole(path, data, overwrite=False):
    """Writes the bytes data as the file path: into a temporary file in its
    folder, synced, then given the name, and the folder synced. Never over
    an existing file unless overwrite; nothing left behind on any failure
    (an interruption too)."""
    path = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(path))
    shown = _shown(path)
    if not overwrite and os.path.lexists(path):
        raise ExportError(nqx._message("EXISTS", shown))
    try:
        temporary = _Temporary(folder, os.path.basename(path))
    except OSError as error:
        raise ExportError(nqx._message("OPEN", shown, _reason(error))) from None
    try:
        try:
            _write_all(temporary.fd, data)
            os.fsync(temporary.fd)
            temporary.publish(path, overwrite)
            _sync_folder(folder)
        except FileExistsError:
            raise ExportError(nqx._message("EXISTS", shown)) from None
        except OSError as error:
            raise ExportError(nqx._message("WRITE", shown, _reason(error))) from None
    finally:
        with _signals_held():
            temporary.remove()
    return path


def _sync_folder(folder):
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def export_file(f, path, to, valid_only=True, overwrite=False):
    """File.export: writes the export of the open File f as path."""
    image = _IMAGES.get(to)
    if image is None:
        raise ValueError(f"to={to!r} is not one of {', '.join(FORMATS)}")
    path = os.fspath(path)
    if not overwrite and os.path.lexists(path):
        raise ExportError(nqx._message("EXISTS", _shown(path)))
    try:
        data = image(f, valid_only)
    except MemoryError:
        raise ExportError(f"{_shown(os.fsdecode(f.name))}: {nqx._message('MEMORY', '')} for the {to} export") from None
    return write_whole(path, data, overwrite)


# ---------------------------------------------------------------------------
# The command.

class _Parser(argparse.ArgumentParser):
    def error(self, message):
        print(f"{PROGRAM}: {message} (try '{PROGRAM} --help')", file=sys.stderr)
        sys.exit(2)


def _parser():
    parser = _Parser(
        prog=PROGRAM,
        description="Exports NQX files with their complex values, units and header fields as netCDF-4, "
                    "HDF5 or MAT files: FILE.nc, FILE.h5 or FILE.mat beside each FILE, or under DIR.")
    parser.add_argument("files", metavar="FILE", nargs="+", help="NQX files")
    parser.add_argument("--to", required=True, choices=list(FORMATS), help="the format of the exports")
    parser.add_argument("-o", dest="output_dir", metavar="DIR",
                        help="write the exports into DIR (which must exist), named as FILE's path from the "
                             "folder of all FILEs with .nc, .h5 or .mat added")
    parser.add_argument("--all-points", action="store_true",
                        help="every point of the values, not only those that carry data")
    parser.add_argument("--force", action="store_true", help="replace exports that exist")
    parser.add_argument("--version", action="version", version=f"{PROGRAM} {nqx.__version__}")
    return parser


def output_names(inputs):
    """The name under -o DIR of each input's export, as nqxdump names its
    outputs there: the input's path relative to the deepest folder that
    holds every input, paths made absolute and normalised without following
    links."""
    paths = [os.path.normpath(os.path.abspath(p)) for p in inputs]
    folders = [os.path.dirname(p) for p in paths]
    root = os.path.commonpath(folders) if folders else ""
    return [os.path.relpath(p, root) for p in paths]


def _destinations(files, to, output_dir):
    extension = FORMATS[to][0]
    if output_dir is None:
        return [os.fsdecode(f) + extension for f in files]
    return [os.path.join(output_dir, name + extension) for name in output_names(files)]


def _make_folders(output_dir, destination):
    folder = os.path.dirname(destination)
    if os.path.normpath(folder) != os.path.normpath(output_dir):
        try:
            os.makedirs(folder, exist_ok=True)
        except OSError as error:
            raise ExportError(nqx._message("OPEN", _shown(destination), _reason(error))) from None


def _refusal(files, destinations, output_dir, force):
    """The one line that refuses the run before anything is written, or None."""
    if output_dir is not None and not os.path.isdir(output_dir):
        reason = "No such file or directory" if not os.path.lexists(output_dir) else "Not a directory"
        return nqx._message("OPEN", _shown(output_dir), reason)
    seen = set()
    for destination in destinations:
        key = os.path.normpath(os.path.abspath(destination))
        if key in seen:
            return f"two exports would be named '{_shown(destination)}' (a FILE given twice?)"
        seen.add(key)
        for source in files:
            try:
                if os.path.samefile(source, destination):
                    return nqx._message("SAME_NAME", "")
            except OSError:
                pass
        if not force and os.path.lexists(destination):
            return nqx._message("EXISTS", _shown(destination))
    return None


class _Interrupted(BaseException):
    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def _on_signal(signum, frame):
    raise _Interrupted(signum)


def _catch_signals():
    """SIGINT, SIGTERM and SIGHUP end the export being written (none ignored
    at the start is caught)."""
    for signum in _STOPPING_SIGNALS:
        if signal.getsignal(signum) != signal.SIG_IGN:
            signal.signal(signum, _on_signal)


def _die_by(signum):
    signal.signal(signum, signal.SIG_DFL)
    os.kill(os.getpid(), signum)


def main(argv=None):
    args = _parser().parse_args(argv)
    destinations = _destinations(args.files, args.to, args.output_dir)
    refusal = _refusal(args.files, destinations, args.output_dir, args.force)
    if refusal is None:
        try:
            _needs(args.to)
        except ExportError as error:
            refusal = str(error)
    if refusal is not None:
        print(f"{PROGRAM}: {refusal}", file=sys.stderr)
        return 1
    _catch_signals()
    status = 0
    destination = None
    try:
        for source, destination in zip(args.files, destinations):
            try:
                if args.output_dir is not None:
                    _make_folders(args.output_dir, destination)
                with nqx.open(source) as f:
                    export_file(f, destination, args.to, not args.all_points, args.force)
            except nqx.Error as error:
                print(f"{PROGRAM}: {error}", file=sys.stderr)
                status = 1
    except _Interrupted as stop:
        name = signal.Signals(stop.signum).name
        print(f"{PROGRAM}: Interrupted by {name} while writing '{_shown(destination)}'", file=sys.stderr)
        sys.stderr.flush()
        _die_by(stop.signum)
    return status


if __name__ == "__main__":
    sys.exit(main())
