"""File.export, nqx.read_export and nqx-export: every export read back by
readers that this project does not write (netCDF4, xarray, h5py, scipy's
loadmat, Octave) gives the values bit for bit, the units, the valid range,
the timestamp, the channels, the scan coordinate and the header fields; the
command names, refuses and writes whole as nqxdump does."""

import concurrent.futures
import os
import pathlib
import shutil
import signal
import subprocess
import sys

import numpy as np
import pytest

import nqx
import nqx.export
from conftest import EXAMPLES, NQXDUMP, SOURCE_DIR, run
from nqx import _exports

xr = pytest.importorskip("xarray")
netCDF4 = pytest.importorskip("netCDF4")
h5py = pytest.importorskip("h5py")
scipy_io = pytest.importorskip("scipy.io")

EXPORT_COMMAND = os.environ["EXPORT_COMMAND"]
OCTAVE = shutil.which("octave")
# Processes that load numpy or Octave run its linear algebra on one thread.
ONE_THREAD = {**os.environ, "OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1"}


def bits(values):
    """The bytes of float32 or complex64 values, compared bit for bit (NaN too)."""
    return np.ascontiguousarray(values).view(np.uint8)


def expected(d, valid_only=True):
    points = d.valid if valid_only else slice(None)
    return d.y[:, :, :, points], d.x[points]


def plain(value):
    """An attribute as a reader gives it back: arrays and lists alike."""
    if isinstance(value, bytes):
        return value.decode()
    if isinstance(value, np.ndarray):
        return [plain(v) for v in value.tolist()]
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, np.generic):
        return value.item()
    return value


@pytest.fixture(scope="module")
def exported(nqx_files, spread, tmp_path_factory):
    """Every example, fixture and file converted from the shipped sources and
    from the generated spread (among them data sets of no points, or none
    that carry data), each exported in every format: [(path, {to: export})]."""
    out = tmp_path_factory.mktemp("exports")
    empty = [path for _, path in spread
             if any(d.header["point_count"] == 0 or d.valid.stop == d.valid.start for d in nqx.open(path).data)]
    assert empty, "the spread has a data set of no points"
    files = list(nqx_files) + [path for _, path in spread]
    done = []
    for i, path in enumerate(files):
        with nqx.open(path) as f:
            exports = {to: f.export(out / f"{i}{extension}", to)
                       for to, (extension, _, _) in nqx.export.FORMATS.items()}
        done.append((path, exports))
    return done


def test_netcdf_reads_back_with_netcdf4_as_the_documented_parts(exported):
    for path, exports in exported:
        f = nqx.open(path)
        with netCDF4.Dataset(exports["netcdf"]) as nc:
            nc.set_auto_mask(False)
            assert nc.getncattr("source") == f.name
            assert nc.getncattr("timestamp") == _exports.timestamp_text(f) if f.timestamp else True
            # (netCDF gives a list of one back as its value)
            assert np.atleast_1d(plain(nc.getncattr("channel_labels"))).tolist() == \
                [c["channel_label"].strip() for c in f.channels]
            assert np.atleast_1d(plain(nc.getncattr("channel_points"))).tolist() == \
                [c["point_number"] for c in f.channels]
            assert nc.getncattr("nqx_measurement_span") == f.measurement["span"]
            for d in f.data:
                y, x = expected(d)
                variable = nc.variables[f"d{d.index}"]
                assert variable.getncattr("units") == d.y_unit
                assert (variable.getncattr("valid_first"), variable.getncattr("valid_count")) == \
                    (d.valid.start, d.valid.stop - d.valid.start)
                stored = variable[...]
                if d.is_complex:
                    assert variable.dimensions[-1] == "complex" and variable.getncattr("complex_dimension") == "complex"
                    assert stored.dtype == np.float32 and stored.shape == y.shape + (2,)
                    assert bits(stored[..., 0]).tobytes() == bits(y.real).tobytes(), path
                    assert bits(stored[..., 1]).tobytes() == bits(y.imag).tobytes(), path
                else:
                    assert stored.dtype == np.float32 and bits(stored).tobytes() == bits(y).tobytes(), path
                x_name = variable.dimensions[3]
                np.testing.assert_array_equal(nc.variables[x_name][...], x)
                assert nc.variables[x_name].getncattr("units") == d.x_unit
                scan = variable.dimensions[0]
                np.testing.assert_array_equal(nc.variables[scan][...], np.arange(y.shape[0]))


def test_netcdf_reads_back_with_xarray_and_read_export_as_to_xarray_gave_it(exported):
    for path, exports in exported:
        ds = nqx.open(path).to_xarray()
        back = nqx.read_export(exports["netcdf"])
        for name in ds.data_vars:
            assert back[name].dtype == ds[name].dtype
            assert bits(back[name].values).tobytes() == bits(ds[name].values).tobytes(), path
        xr.testing.assert_identical(back, ds)
        with xr.open_dataset(exports["netcdf"]) as plain_xarray:  # the parts, as any netCDF reader sees them
            for name in ds.data_vars:
                assert plain_xarray[name].dims[:4] == ds[name].dims[:4]


def test_hdf5_reads_back_with_h5py_complex_native_and_every_header_field(exported):
    for path, exports in exported:
        f = nqx.open(path)
        with h5py.File(exports["hdf5"], "r") as h5:
            assert h5.attrs["timestamp"] == _exports.timestamp_text(f)
            assert plain(h5.attrs["channel_directions"]) == [nqx.DIRECTIONS[c["direction"]] for c in f.channels]
            for record, fields in _exports.records(f).items():
                stored = {k: plain(v) for k, v in h5[f"header/{record}"].attrs.items()}
                assert stored == {k: plain(v) for k, v in fields.items()}, (path, record)
            if f.channels:  # the unused bytes too: every field of the records
                assert "spare_142" in h5["header/channel0"].attrs
            for d in f.data:
                y, x = expected(d)
                group = h5[f"d{d.index}"]
                assert group["y"].dtype == y.dtype and group["y"].shape == y.shape
                assert bits(group["y"][()]).tobytes() == bits(y).tobytes(), path
                np.testing.assert_array_equal(group["x"][()], x)
                assert group["x"].attrs["units"] == d.x_unit and group.attrs["units"] == d.y_unit
                assert group["y"].dims[3][0] == group["x"]
                np.testing.assert_array_equal(group["scan"][()], np.arange(y.shape[0]))
                assert ("scan_value" in group) == d.scans_stated
                header = {k: plain(v) for k, v in group["header"].attrs.items()}
                assert header == {k: plain(v) for k, v in _exports.flat_fields(d.header).items()}


def test_mat_reads_back_with_loadmat_as_one_struct_per_data_set(exported):
    for path, exports in exported:
        f = nqx.open(path)
        mat = scipy_io.loadmat(exports["mat"], simplify_cells=False, squeeze_me=False)
        file = mat["file"][0, 0]
        assert plain(file["title"]) == [f.measurement["meas_title"].strip()] or not f.measurement["meas_title"].strip()
        assert file["header"][0, 0]["measurement"][0, 0]["span"][0, 0] == f.measurement["span"]
        for d in f.data:
            y, x = expected(d)
            struct = mat[f"d{d.index}"][0, 0]
            assert struct["y"].dtype == y.dtype and struct["y"].shape == y.shape, path
            assert bits(struct["y"]).tobytes() == bits(np.asfortranarray(y).ravel(order="K")).tobytes() or \
                np.array_equal(struct["y"], y, equal_nan=True)
            np.testing.assert_array_equal(struct["x"].ravel(), x)
            assert "".join(struct["units"]) == d.y_unit and "".join(struct["x_unit"]) == d.x_unit
            assert struct["header"][0, 0]["point_count"][0, 0] == d.header["point_count"]


def test_only_the_points_that_carry_data_unless_all_are_asked_for(converted, tmp_path):
    (path,) = converted["autopower.dat"]
    with nqx.open(path) as f:
        f.export(tmp_path / "all.h5", "hdf5", valid_only=False)
        f.export(tmp_path / "valid.h5", "hdf5")
        d = f.data[0]
    with h5py.File(tmp_path / "all.h5") as every, h5py.File(tmp_path / "valid.h5") as valid:
        assert every["d0/y"].shape[-1] == d.header["point_count"] == 512
        assert valid["d0/y"].shape[-1] == 401 and valid["d0"].attrs["valid_only"] == 1


def test_a_data_set_of_no_points_is_an_empty_array_in_every_export(exported):
    seen = 0
    for path, exports in exported:
        for d in nqx.open(path).data:
            y, _ = expected(d)
            if y.shape[3] != 0:
                continue
            seen += 1
            assert nqx.read_export(exports["netcdf"])[f"d{d.index}"].shape == y.shape
            with h5py.File(exports["hdf5"]) as h5:
                assert h5[f"d{d.index}/y"].shape == y.shape
            assert scipy_io.loadmat(exports["mat"])[f"d{d.index}"][0, 0]["y"].size == 0
    assert seen


OCTAVE_CHECK = r"""
names = strsplit(getenv('EXPORTS'), ':');
for k = 1:numel(names)
  s = load(names{k});
  for name = fieldnames(s)'
    if strcmp(name{1}, 'file') continue; end
    d = s.(name{1});
    y = single(d.y(:));
    printf('%s %s %s|%s|%d|%d|%s\n', names{k}, name{1}, class(d.y), d.units, d.header.point_count, ...
           iscomplex(d.y), s.file.timestamp);
    printf('%08x', typecast(real(y), 'uint32')); printf('\n');
    printf('%08x', typecast(imag(y), 'uint32')); printf('\n');
  end
end
"""


@pytest.mark.skipif(OCTAVE is None, reason="octave is not installed")
def test_octave_loads_the_mat_exports_with_their_complex_values_units_and_fields(exported):
    names = [str(exports["mat"]) for _, exports in exported]
    result = subprocess.run([OCTAVE, "--no-gui", "--no-window-system", "--quiet", "--no-init-file",
                             "--eval", OCTAVE_CHECK], capture_output=True, text=True, timeout=120,
                            env={**ONE_THREAD, "EXPORTS": ":".join(names)}, check=False)
    assert result.returncode == 0, result.stderr
    lines = iter(result.stdout.splitlines())
    by_name = {str(exports["mat"]): path for path, exports in exported}
    count = 0
    for line in lines:
        real, imaginary = next(lines), next(lines)
        name, rest = line.split(" ", 1)
        variable, rest = rest.split(" ", 1)
        f = nqx.open(by_name[name])
        d = f.data[int(variable[1:])]
        y, _ = expected(d)
        column_major = y.ravel(order="F")
        assert rest == f"single|{d.y_unit}|{d.header['point_count']}|{int(d.is_complex)}|{_exports.timestamp_text(f)}"
        assert real == "".join(f"{v:08x}" for v in column_major.real.astype(np.float32).view(np.uint32))
        want = column_major.imag if d.is_complex else np.zeros(column_major.shape, np.float32)
        assert imaginary == "".join(f"{v:08x}" for v in want.astype(np.float32).view(np.uint32))
        count += 1
    assert count == sum(len(nqx.open(p).data) for p, _ in exported)
    assert any("²" in line for line in result.stdout.splitlines())  # a unit beyond ASCII loads whole


OCTAVE_FIELDS = r"""
1;  % a script file, so that it may define a function
function show(name, record, s)
  for field = fieldnames(s)'
    v = s.(field{1});
    if ischar(v)
      text = v;
    elseif iscell(v)
      text = strjoin(v, ';');
    else
      text = strtrim(sprintf('%.17g ', double(v(:))));
    end
    printf('%s|%s|%s|%s\n', name, record, field{1}, text);
  end
end
names = strsplit(getenv('EXPORTS'), ':');
for k = 1:numel(names)
  s = load(names{k});
  for record = fieldnames(s.file.header)'
    show(names{k}, record{1}, s.file.header.(record{1}));
  end
  show(names{k}, 'attributes', rmfield(s.file, 'header'));
  for name = fieldnames(s)'
    if strcmp(name{1}, 'file') continue; end
    show(names{k}, [name{1} '.header'], s.(name{1}).header);
    d = rmfield(s.(name{1}), {'header', 'y', 'x', 'scan'});
    if isfield(d, 'scan_value') d = rmfield(d, 'scan_value'); end
    show(names{k}, name{1}, d);
  end
end
"""


def octave_text(value):
    """A field as the Octave script above prints it."""
    if isinstance(value, str):
        return value
    if isinstance(value, (list, tuple)):
        if value and all(isinstance(v, str) for v in value):
            return ";".join(value)
        return " ".join("%.17g" % v for v in value)
    return "%.17g" % value


@pytest.mark.skipif(OCTAVE is None, reason="octave is not installed")
def test_octave_loads_every_header_field_and_attribute_of_the_mat_exports(exported, tmp_path):
    names = [str(exports["mat"]) for _, exports in exported]
    script = tmp_path / "fields.m"
    script.write_text(OCTAVE_FIELDS)
    result = subprocess.run([OCTAVE, "--no-gui", "--no-window-system", "--quiet", "--no-init-file",
                             str(script)], capture_output=True, text=True, timeout=120,
                            env={**ONE_THREAD, "EXPORTS": ":".join(names)}, check=False)
    assert result.returncode == 0, result.stderr
    loaded = {}
    for line in result.stdout.splitlines():
        name, record, field, text = line.split("|", 3)
        loaded.setdefault((name, record), {})[field] = text
    for path, exports in exported:
        f = nqx.open(path)
        name = str(exports["mat"])
        want = {(name, record): fields for record, fields in _exports.records(f).items()}
        attrs, _ = nqx.export._file_model(f)
        want[(name, "attributes")] = attrs
        for d in f.data:
            model = nqx.export._data_model(d, True)
            want[(name, f"d{d.index}.header")] = model["header"]
            want[(name, f"d{d.index}")] = {"x_name": model["x_name"], "x_unit": model["x_attrs"]["units"],
                                           "x_unit_si": model["x_attrs"]["units_si"],
                                           "scan_unit": model["scan_unit"], **model["attrs"]}
        for key, fields in want.items():
            assert loaded[key] == {k: octave_text(v) for k, v in fields.items()}, (path, key)


@pytest.mark.skipif(OCTAVE is None, reason="octave is not installed")
def test_the_readme_octave_sample_prints_what_the_readme_shows(tmp_path):
    lines = (SOURCE_DIR / "README.md").read_text().splitlines()
    start = lines.index("and in Octave (`octave --no-gui --quiet --eval \"...\"`, or MATLAB):")
    blocks, block = [], []
    for line in lines[start + 1:]:
        if line.startswith("    "):
            block.append(line[4:])
        elif block and line == "":
            blocks.append(block)
            block = []
        if len(blocks) == 2:
            break
    code, shown = blocks
    (path,) = nqx.convert_registers(EXAMPLES / "register" / "linear.dat", tmp_path)
    (tmp_path / "out").mkdir()
    nqx.open(path).export(tmp_path / "out" / "1.mat", "mat")
    result = subprocess.run([OCTAVE, "--no-gui", "--no-window-system", "--quiet", "--no-init-file",
                             "--eval", "\n".join(code)], cwd=tmp_path, capture_output=True, text=True,
                            timeout=60, env=ONE_THREAD, check=False)
    assert result.returncode == 0, result.stderr
    assert result.stdout.rstrip("\n").splitlines() == shown


# ---------------------------------------------------------------------------
# The command.

def export_command(*arguments, cwd=None, env=None):
    return subprocess.run([EXPORT_COMMAND, *map(str, arguments)], cwd=cwd, capture_output=True, text=True,
                          env=env or ONE_THREAD, timeout=120, check=False)


def test_the_command_names_its_files_as_nqxdump_names_its_outputs(tmp_path):
    tree = tmp_path / "tree"
    for folder in ("a", "b/c"):
        (tree / folder).mkdir(parents=True)
        shutil.copy(EXAMPLES / "nqx" / "spectrum.nqx", tree / folder / "1.DAT")
    shutil.copy(EXAMPLES / "nqx" / "waterfall.nqx", tree / "a" / "w.nqx")
    inputs = ["tree/a/1.DAT", "tree/b/c/1.DAT", "tree/a/../a/w.nqx"]
    for out in ("csv", "mat"):
        (tmp_path / out).mkdir()
    assert run(NQXDUMP, "--csv", "-o", "csv", *inputs, cwd=tmp_path).returncode == 0
    result = export_command("--to", "mat", "-o", "mat", *inputs, cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, "")
    named = lambda root, ending: sorted(str(p.relative_to(root))[:-len(ending)]  # noqa: E731
                                        for p in root.rglob("*" + ending))
    assert named(tmp_path / "mat", ".mat") == named(tmp_path / "csv", ".csv") == \
        ["a/1.DAT", "a/w.nqx", "b/c/1.DAT"]
    # Beside each input without -o.
    result = export_command("--to", "netcdf", "tree/a/w.nqx", cwd=tmp_path)
    assert result.returncode == 0 and (tree / "a" / "w.nqx.nc").is_file()
    assert nqx.read_export(tree / "a" / "w.nqx.nc").d0.dtype == np.complex64


def test_the_command_refuses_and_reports_in_one_line_each(tmp_path):
    source = tmp_path / "s.nqx"
    shutil.copy(EXAMPLES / "nqx" / "spectrum.nqx", source)
    (tmp_path / "bad.nqx").write_bytes(b"not an nqx file")
    cases = [
        # (arguments, exit status, the error line, what is left)
        (["s.nqx"], 2, "nqx-export: the following arguments are required: --to (try 'nqx-export --help')", []),
        (["--to", "xls", "s.nqx"], 2, "nqx-export: argument --to: invalid choice: 'xls' (choose from 'netcdf', "
                                     "'hdf5', 'mat') (try 'nqx-export --help')", []),
        (["--to", "hdf5", "--bogus", "s.nqx"], 2, "nqx-export: unrecognized arguments: --bogus (try 'nqx-export --help')", []),
        (["--to", "hdf5", "-o", "nowhere", "s.nqx"], 1, "nqx-export: File open of 'nowhere' failed: No such file or directory", []),
        (["--to", "hdf5", "s.nqx", "s.nqx"], 1, "nqx-export: two exports would be named 's.nqx.h5' (a FILE given twice?)", []),
        (["--to", "hdf5", "missing.nqx", "bad.nqx", "s.nqx"], 1,
         "nqx-export: File open of 'missing.nqx' failed: No such file or directory\n"
         "nqx-export: bad.nqx: not an NQX file: the format tag 42 00 is missing", ["s.nqx.h5"]),
    ]
    for arguments, status, error, left in cases:
        for made in tmp_path.glob("*.h5"):
            made.unlink()
        result = export_command(*arguments, cwd=tmp_path)
        assert (result.returncode, result.stderr.rstrip("\n")) == (status, error), arguments
        assert sorted(p.name for p in tmp_path.iterdir() if p.suffix == ".h5") == left
    # An export that exists is kept unless --force, and all are checked first.
    old = b"an old export"
    (tmp_path / "s.nqx.h5").write_bytes(old)
    shutil.copy(source, tmp_path / "t.nqx")
    result = export_command("--to", "hdf5", "t.nqx", "s.nqx", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (1, "nqx-export: File 's.nqx.h5' exists\n")
    assert (tmp_path / "s.nqx.h5").read_bytes() == old and not (tmp_path / "t.nqx.h5").exists()
    result = export_command("--to", "hdf5", "--force", "t.nqx", "s.nqx", cwd=tmp_path)
    assert result.returncode == 0 and h5py.is_hdf5(tmp_path / "s.nqx.h5")
    assert not [p for p in tmp_path.iterdir() if p.name.startswith(".")]


def test_an_export_whose_package_is_missing_names_the_debian_package(tmp_path):
    shutil.copy(EXAMPLES / "nqx" / "spectrum.nqx", tmp_path / "s.nqx")
    for to, module, package in (("hdf5", "h5py", "python3-h5py"), ("mat", "scipy", "python3-scipy"),
                                ("netcdf", "netCDF4", "python3-netcdf4")):
        hide = f"import sys; sys.modules[{module!r}] = None; from nqx.export import main; sys.exit(main())"
        result = subprocess.run([sys.executable, "-c", hide, "--to", to, "s.nqx"], cwd=tmp_path,
                                capture_output=True, text=True, env=ONE_THREAD, check=False)
        assert (result.returncode, result.stderr.splitlines()) == \
            (1, [f"nqx-export: the {to} export needs {module if module != 'scipy' else 'scipy.io'} (Debian: {package})"])
        code = f"import sys; sys.modules[{module!r}] = None; import nqx\n" \
               f"try:\n    nqx.open('s.nqx').export('x', {to!r})\nexcept nqx.Error as e:\n    print(e)"
        result = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True,
                                env=ONE_THREAD, check=False)
        assert result.stdout.strip().endswith(f"(Debian: {package})"), result
    assert sorted(p.name for p in tmp_path.iterdir()) == ["s.nqx"]


def test_the_completion_offers_the_options_of_the_command():
    script = pathlib.Path(os.environ["EXPORT_COMPLETION"]).read_text()
    line = next(l for l in script.splitlines() if l.strip().startswith("local -a options="))
    offered = set(line.split("=(", 1)[1].rstrip(")").replace("'", "").split()) - {"--"}
    parser = nqx.export._parser()
    options = {word for action in parser._actions for word in action.option_strings}
    assert offered == options
    formats = next(l for l in script.splitlines() if l.strip().startswith("local -a arguments="))
    assert "'words " + " ".join(nqx.export.FORMATS) + "'" in formats


def content(data):
    """The bytes of an export but a MAT file's header text, which holds the time it was made."""
    return data[116:] if data.startswith(b"MATLAB 5.0") else data


def strace_available():
    return shutil.which("strace") is not None and \
        subprocess.run(["strace", "-f", "-o", "/dev/null", "true"], capture_output=True, check=False).returncode == 0


def test_a_full_file_system_is_one_line_and_leaves_nothing(tmp_path):
    """Exports into a small file system of their own (a tmpfs, as root): the
    one that does not fit fails with the system's words, nothing of it stays,
    and the one that fits is whole."""
    mount = tmp_path / "small"
    mount.mkdir()
    name = f"nqx-export-test-{os.getpid()}"
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=32k", name, mount], capture_output=True,
                      check=False).returncode != 0:
        pytest.skip("cannot mount a tmpfs (not root)")
    try:
        shutil.copy(EXAMPLES / "nqx" / "run_up.nqx", tmp_path / "big.nqx")
        (path,) = nqx.convert_trace(EXAMPLES / "trace" / "power_spectrum.trc", tmp_path / "small.nqx")
        result = export_command("--to", "hdf5", "-o", mount, "big.nqx", cwd=tmp_path)
        assert (result.returncode, result.stderr) == \
            (1, f"nqx-export: File write of '{mount}/big.nqx.h5' failed: No space left on device\n")
        assert not list(mount.iterdir())
        result = export_command("--to", "mat", "-o", mount, "small.nqx", cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        assert [p.name for p in mount.iterdir()] == ["small.nqx.mat"]
        assert scipy_io.loadmat(mount / "small.nqx.mat")["d0"][0, 0]["y"].shape[-1] == 16
    finally:
        subprocess.run(["umount", mount], check=False)


@pytest.mark.skipif(not strace_available(), reason="strace is not installed or may not trace")
def test_a_stopped_export_leaves_its_destination_absent_or_whole(tmp_path):
    """Stopped by strace at writes, syncs, links and renames, by SIGKILL,
    SIGINT and ENOSPC: the destination is absent or a whole export (over an
    old export too, with --force); after SIGINT and ENOSPC no temporary file
    stays either, nor after SIGKILL where the file system has unnamed files
    (but at the rename over an old export)."""
    try:
        os.close(os.open(tmp_path, os.O_TMPFILE | os.O_WRONLY))
        unnamed = True
    except OSError:
        unnamed = False
    source = tmp_path / "w.nqx"
    shutil.copy(EXAMPLES / "nqx" / "run_up.nqx", source)
    whole = {}
    for to, extension in (("hdf5", ".h5"), ("netcdf", ".nc"), ("mat", ".mat")):
        folder = tmp_path / ("whole" + extension)
        folder.mkdir()
        shutil.copy(source, folder / "w.nqx")
        assert export_command("--to", to, "w.nqx", cwd=folder).returncode == 0
        whole[to] = content((folder / ("w.nqx" + extension)).read_bytes())
    # The export is made in memory: its disk calls are the write of it, the
    # sync of the file and of the folder, the link and (over an old file) the rename.
    stops = [(call, n, how) for call, n in (("write", 1), ("fsync", 1), ("fsync", 2), ("linkat", 1),
                                            ("rename", 1))
             for how in ("signal=KILL", "signal=INT", "error=ENOSPC")]
    runs = [(to, extension, old, stop) for to, extension in (("hdf5", ".h5"), ("netcdf", ".nc"), ("mat", ".mat"))
            for old in (False, True) for stop in stops]

    def stopped_run(run_case):
        to, extension, old, (call, n, how) = run_case
        folder = tmp_path / f"{to}-{old}-{call}-{n}-{how.replace('=', '')}"
        folder.mkdir()
        shutil.copy(source, folder / "w.nqx")
        destination = folder / ("w.nqx" + extension)
        arguments = ["--to", to, "w.nqx"]
        if old:
            destination.write_bytes(b"old")
            arguments.append("--force")
        trace = ["strace", "-f", "-o", "/dev/null", "-e", f"trace={call}", "-e",
                 f"inject={call}:{how}:when={n}", EXPORT_COMMAND, *arguments]
        result = subprocess.run(trace, cwd=folder, capture_output=True, text=True, env=ONE_THREAD,
                                timeout=150, check=False)
        left = content(destination.read_bytes()) if destination.exists() else None
        return result, left, sorted(p.name for p in folder.iterdir() if p.name.startswith("."))

    # Four runs at a time: each is a process of its own in a folder of its own.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        outcomes = list(pool.map(stopped_run, runs))
    for (to, extension, old, (call, n, how)), (result, left, stray) in zip(runs, outcomes):
        case = (to, old, call, n, how, result.returncode, result.stderr)
        assert left in (None, whole[to], b"old" if old else None), case
        if result.returncode == 0:
            assert left == whole[to], case
        else:
            assert call != "rename" or old, case  # (no rename without an old file)
        # Every stop but at a rename that only --force makes ends the run.
        assert result.returncode != 0 or (call == "rename" and not old), case
        # (over an old file, the complete file takes a hidden name to be
        # renamed onto it: a kill at the rename leaves that)
        if how != "signal=KILL" or (unnamed and not (old and call == "rename")):
            assert not stray, case
        if how == "error=ENOSPC":
            assert result.returncode != 0 or call == "rename"
            if result.returncode != 0:
                assert (result.returncode, result.stderr) == \
                    (1, f"nqx-export: File write of 'w.nqx{extension}' failed: No space left on device\n"), case
        if how == "signal=INT" and result.returncode != 0:
            assert result.returncode == -signal.SIGINT, case
            assert result.stderr == f"nqx-export: Interrupted by SIGINT while writing 'w.nqx{extension}'\n", case
        if call == "fsync" and n == 2 and result.returncode != 0:
            assert left == whole[to], case  # stopped at the folder's sync, after the name was given
    assert len(outcomes) == 3 * 2 * len(stops)
