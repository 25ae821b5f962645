"""DataSet.to_xarray, File.to_xarray, DataSet.to_pandas and the xarray
backend: named dimensions, units, flat attributes that netCDF takes, values
equal to the module's; the type information that ships with the package."""

import ast
import pathlib

import numpy as np
import pytest

import nqx
from conftest import EXAMPLES

xr = pytest.importorskip("xarray")
pd = pytest.importorskip("pandas")
from nqx.export import complex_as_parts, complex_from_parts  # noqa: E402
from nqx.xarray_backend import NqxBackendEntrypoint  # noqa: E402  (needs xarray)


def test_a_data_array_has_named_dimensions_units_and_the_valid_points(converted):
    (path,) = converted["autopower.dat"]
    d = nqx.open(path).data[0]
    da = d.to_xarray()
    assert da.dims == ("scan", "row", "column", "frequency")
    assert da.shape == (1, 1, 1, 401)
    assert da.attrs["units"] == "g²" and da.attrs["long_name"] == d.label.strip() == "Auto Pwr Spec"
    assert da.frequency.attrs["units"] == "Hz" and da.frequency.attrs["units_si"] == "rad·s⁻¹"
    assert (da.attrs["data_type"], da.attrs["domain"]) == ("auto power spectrum", "frequency")
    np.testing.assert_array_equal(da.frequency, d.x[d.valid])
    np.testing.assert_array_equal(da.values, d.y[:, :, :, d.valid])
    everything = d.to_xarray(valid_only=False)
    assert everything.shape[-1] == d.header["point_count"] == 512
    # The raw fields under one prefix, flat names, plain values: the data
    # header and its unit blocks.
    assert da.attrs["nqx_data_point_count"] == 512 and da.attrs["nqx_data_x_unit_label"] == "Hz"
    assert da.attrs["nqx_data_x_unit_exponents"] == [0, 0, -2, 0, 0, 0, 0, 2]
    assert (da.attrs["valid_first"], da.attrs["valid_count"]) == (0, 401)
    assert all(isinstance(v, (str, int, float, list)) for v in da.attrs.values())


def test_the_attributes_are_what_a_user_reads_and_the_raw_fields_are_under_one_prefix(nqx_files):
    for path in nqx_files:
        f = nqx.open(path)
        ds = f.to_xarray()
        readable = {k for k in ds.attrs if not k.startswith("nqx_")}
        assert readable <= {"source", "title", "producer", "timestamp", "channel_labels", "channel_points",
                            "channel_directions", "channel_units"}, path
        assert not [k for k in ds.attrs if "spare" in k], path
        assert ds.attrs["channel_labels"] == [c["channel_label"].strip() for c in f.channels]
        assert ds.attrs["channel_directions"] == [nqx.DIRECTIONS[c["direction"]] for c in f.channels]
        for d in f.data:
            da = ds[f"d{d.index}"]
            assert not [k for k in da.attrs if "spare" in k]
            assert da.attrs["long_name"] == da.attrs["long_name"].strip()
            assert da.attrs["nqx_data_data_label"] == d.header["data_label"]
            # The scan coordinate is the index for every file; the scan
            # header's values, where the file has them, beside it.
            scan = [c for c in da.coords if c.startswith("scan") and c in da.dims][0]
            assert da[scan].dtype.kind == "i"
            np.testing.assert_array_equal(da[scan], np.arange(da.sizes[scan]))
            values = [c for c in da.coords if c.startswith("scan_value")]
            assert bool(values) == d.scans_stated, path
            if values:
                np.testing.assert_array_equal(da[values[0]], d.scan_values[0])
                assert da[values[0]].attrs["units"] == d.scan_values[1]


def test_a_waterfall_has_its_scan_numbers_and_a_time_record_its_time_axis(converted):
    (path,) = converted["waterfall.dat"]
    da = nqx.open(path).data[0].to_xarray()
    np.testing.assert_array_equal(da.scan, [0, 1, 2])
    np.testing.assert_array_equal(da.scan_value, [1, 2, 3])
    assert da.scan_value.attrs["units"] == "count"
    assert da.sel(scan=2).shape == (1, 1, 401)
    np.testing.assert_array_equal(da.swap_dims(scan="scan_value").sel(scan_value=2), da.sel(scan=1))
    time = nqx.open(converted["time_record.txt"][0]).data[0].to_xarray()
    assert "time" in time.dims and time.time.attrs["units"] == "s"


def test_a_dataset_of_the_file_and_netcdf_round_trips(converted, tmp_path):
    for name in ("octave.dat", "autopower.dat", "power_spectrum.trc", "time_record.txt"):
        (path,) = converted[name]
        f = nqx.open(path)
        ds = f.to_xarray()
        assert list(ds.data_vars) == ["d0"]
        assert ds.attrs["nqx_file_producer_code"] == f.file_header["producer_code"]
        assert ds.attrs["nqx_channel0_point_number"] == f.channels[0]["point_number"]
        if f.timestamp is not None:
            assert ds.attrs["timestamp"] == f.timestamp.isoformat(timespec="minutes")
        out = tmp_path / (name + ".nc")
        ds.to_netcdf(out)
        with xr.open_dataset(out) as back:
            np.testing.assert_array_equal(back.d0.values, ds.d0.values)
            assert back.d0.attrs["units"] == ds.d0.attrs["units"]
            assert back.attrs["nqx_measurement_meas_title"] == ds.attrs["nqx_measurement_meas_title"]
    # Complex values (netCDF has no complex type) go as their two parts.
    (path,) = converted["linear.dat"]
    ds = nqx.open(path).to_xarray()
    complex_as_parts(ds).to_netcdf(tmp_path / "linear.nc")
    with xr.open_dataset(tmp_path / "linear.nc") as back:
        assert back.d0.dims[-1] == "complex" and back.d0.attrs["complex_dimension"] == "complex"
        np.testing.assert_array_equal(back.d0[..., 0] + 1j * back.d0[..., 1], ds.d0)
        xr.testing.assert_identical(complex_from_parts(back), ds)


def test_data_sets_with_other_x_values_get_dimensions_of_their_own():
    f = nqx.open(EXAMPLES / "nqx" / "octave.nqx")
    f.data.append(nqx.open(EXAMPLES / "nqx" / "spectrum.nqx").data[0])
    f.data[1].index = 1
    ds = f.to_xarray()
    assert ds.d0.dims[-1] == "frequency" and ds.d1.dims[-1] == "frequency_d1"


def test_the_backend_opens_a_file_lazily_and_as_the_module_reads_it(converted):
    (path,) = converted["waterfall.dat"]
    eager = nqx.open(path).to_xarray()
    for engine in (NqxBackendEntrypoint, "nqx"):  # "nqx" through the entry point of the distribution
        with xr.open_dataset(path, engine=engine) as ds:
            assert not ds.d0.variable._in_memory
            np.testing.assert_array_equal(ds.d0.isel(scan=[2, 0], frequency=slice(5, 9)).values,
                                          eager.d0.isel(scan=[2, 0], frequency=slice(5, 9)).values)
            np.testing.assert_array_equal(ds.d0.isel(scan=1, row=0, column=0).values,
                                          eager.d0.isel(scan=1, row=0, column=0).values)
            xr.testing.assert_identical(ds.load(), eager)
    with xr.open_dataset(path, engine="nqx", valid_only=False, drop_variables=["d0"]) as ds:
        assert not ds.data_vars
    assert NqxBackendEntrypoint().guess_can_open(path)
    assert not NqxBackendEntrypoint().guess_can_open(EXAMPLES / "trace" / "power_spectrum.trc")


def test_a_data_frame_is_indexed_by_x_with_a_column_per_vector_and_scan(converted):
    (path,) = converted["waterfall.dat"]
    d = nqx.open(path).data[0]
    frame = d.to_pandas()
    assert frame.index.name == "frequency" and list(frame.index) == list(d.x[d.valid])
    assert list(frame.columns.names) == ["scan", "row", "column"]
    assert list(frame.columns) == [(1.0, 0, 0), (2.0, 0, 0), (3.0, 0, 0)]
    np.testing.assert_array_equal(frame[(2.0, 0, 0)], d.y[1, 0, 0, d.valid])
    assert frame.attrs["y_unit"] == d.y_unit and frame.attrs["x_unit"] == "Hz"


def test_type_information_ships_with_the_package():
    package = pathlib.Path(nqx.__file__).parent
    assert (package / "py.typed").is_file()
    stub = ast.parse((package / "_nqx.pyi").read_text())
    declared = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    declared |= {node.target.id for node in stub.body
                 if isinstance(node, ast.AnnAssign) and not node.target.id.startswith("_")}
    compiled = {name for name in dir(nqx._nqx) if not name.startswith("_")}
    assert declared == compiled
    for cls in ("File", "DataSet"):
        body = next(n for n in stub.body if isinstance(n, ast.ClassDef) and n.name == cls).body
        members = {n.name for n in body if isinstance(n, ast.FunctionDef)}
        assert members == {m for m in dir(getattr(nqx._nqx, cls)) if not m.startswith("_")}, cls
