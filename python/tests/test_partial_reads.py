"""Reading part of a data set: d.y indexed as a numpy array reads only the
scans, vectors and points the index takes, gives what the same index gives on
the whole array, and works on files far larger than memory; the xarray
backend reads as it is indexed, also through dask chunks."""

import os
import subprocess
import sys

import numpy as np
import pytest

import nqx
from conftest import EXAMPLES, run
from test_values import _limit_address_space, one_blas_thread


@pytest.fixture(scope="module")
def grid(tmp_path_factory):
    """A complex data set of 5 scans of 2 rows by 3 columns of 11 points,
    each value telling where it stands."""
    s, r, c, p = np.meshgrid(range(5), range(2), range(3), range(11), indexing="ij")
    values = (1000 * s + 100 * r + 10 * c + p) + 1j * p
    path = tmp_path_factory.mktemp("grid") / "grid.nqx"
    nqx.write(path, values, x_unit="Hz")
    return path, values.astype(np.complex64)


class Recorded:
    """The blocks that Values reads from the file: (scans, rows, columns,
    first point, count) each."""

    def __init__(self, monkeypatch):
        self.blocks = []
        read = nqx.Values._block

        def recording(values, *block):
            self.blocks.append(block)
            return read(values, *block)

        monkeypatch.setattr(nqx.Values, "_block", recording)
        whole = nqx.Values._whole

        def whole_recorded(values):
            if values._array is None:
                self.blocks.append("whole")
            return whole(values)

        monkeypatch.setattr(nqx.Values, "_whole", whole_recorded)


# Every kind of index numpy takes, also those that fail.
KEYS = [
    0, -1, 4, slice(None), (2,), (1, 0), (1, 1, 2), (1, 1, 2, 10), (..., 3), (..., slice(2, 9, 3)),
    (slice(None), 0, 0, slice(3, 7)), (..., slice(8, 1, -2)), (..., slice(None, None, -1)), (slice(4, 0, -2), ...),
    ([3, 1, 3], ...), (np.array([True, False, True, False, True]),), (..., np.arange(11) % 3 == 0),
    (None, 1, ..., None), ([0, 4], slice(None), 2, [10, 0]), (np.array([[0, 1], [2, 3]]), 0, 0, [[1], [2]]),
    (slice(None), [0], [2], slice(1, 11, 4)), (..., slice(11, None)), (slice(2, 2), 0), (np.int64(3), 1),
    (..., [-1, -11]), ([], ...),
    5, (0, 2), (..., 11), (..., -12), (0, 0, 0, 0, 0), 1.5, ([0, 5],), (..., ...), (np.array([True, False]),),
]


@pytest.mark.parametrize("key", KEYS, ids=[repr(k) for k in KEYS])
def test_an_index_gives_what_it_gives_on_the_whole_array(grid, key):
    path, values = grid
    try:
        expected = values[key]
    except IndexError:
        with pytest.raises(IndexError):
            nqx.open(path).data[0].y[key]
        return
    got = nqx.open(path).data[0].y[key]
    assert type(got) is type(expected) and got.dtype == np.complex64 and got.shape == expected.shape
    np.testing.assert_array_equal(got, expected)


def test_the_shipped_files_read_in_parts_as_whole(nqx_files):
    for path in nqx_files:
        for d in nqx.open(path).data:
            whole = np.asarray(nqx.open(path).data[d.index].y)
            y = d.y
            for key in (0, -1, (slice(None), 0, 0, d.valid), (..., slice(None, None, 7)), (slice(1, None, 2), ...)):
                np.testing.assert_array_equal(y[key], whole[key], err_msg=f"{path} {key}")
            np.testing.assert_array_equal(d.scan(-1), whole[-1])
            np.testing.assert_array_equal(d.read(scans=[0], points=d.valid), whole[[0], :, :, d.valid])


def test_an_index_reads_just_the_scans_and_points_it_takes(grid, monkeypatch):
    path, values = grid
    recorded = Recorded(monkeypatch)
    y = nqx.open(path).data[0].y
    assert (y.shape, y.dtype, y.size, len(y), y.ndim) == ((5, 2, 3, 11), np.complex64, 330, 5, 4)
    y[3]
    y[1:4, 0, 2, 5:8]
    y[[4, 0, 4], ..., [9, 2, 9]]
    y[..., ::-5]
    assert recorded.blocks == [([3], [0, 1], [0, 1, 2], 0, 11), ([1, 2, 3], [0], [2], 5, 3),
                               ([0, 4], [0, 1], [0, 1, 2], 2, 8), ([0, 1, 2, 3, 4], [0, 1], [0, 1, 2], 0, 11)]
    # The whole array once, kept: later indexes read from it, and assignments
    # change it.
    np.testing.assert_array_equal(y * 2, values * 2)
    np.testing.assert_array_equal(np.abs(y[2]), np.abs(values[2]))
    y[0, 0, 0, 0] = 7
    assert y[0, 0, 0, 0] == 7 and np.asarray(y)[0, 0, 0, 0] == 7
    assert y.copy().base is None and y.mean() == np.asarray(y).mean()
    assert recorded.blocks[4:] == ["whole"]


def test_a_data_set_closed_before_its_values_are_asked_for_cannot_read_them(grid):
    path, values = grid
    with nqx.open(path) as f:
        d = f.data[0]
        y = d.y
        first = y[0]
    np.testing.assert_array_equal(first, values[0])
    with pytest.raises(nqx.Error, match=r"grid\.nqx: the file is closed$"):
        y[1]
    assert y.shape == values.shape


xr = pytest.importorskip("xarray")


def test_xarray_reads_what_it_is_indexed_with_and_dask_chunks_by_scan(grid, monkeypatch):
    path, values = grid
    recorded = Recorded(monkeypatch)
    with xr.open_dataset(path, engine="nqx") as ds:
        one = ds.d0.isel(scan=3, frequency=slice(2, 5)).values
    np.testing.assert_array_equal(one, values[3, :, :, 2:5])
    assert recorded.blocks == [([3], [0, 1], [0, 1, 2], 2, 3)]
    pytest.importorskip("dask")
    import dask.array
    recorded.blocks.clear()
    with xr.open_dataset(path, engine="nqx", chunks={"scan": 2}) as ds:
        assert isinstance(ds.d0.data, dask.array.Array)
        assert ds.d0.chunks[0] == (2, 2, 1)
        assert not recorded.blocks
        np.testing.assert_array_equal(ds.d0.isel(scan=4).values, values[4])
        assert [block[0] for block in recorded.blocks] == [[4]]
        np.testing.assert_array_equal(ds.d0.values, values)


HUGE_PARTS = r"""
import sys
import numpy as np
import nqx
path, at = sys.argv[1], int(sys.argv[2])
d = nqx.open(path).data[0]
scan = d.y[31999]
part = d.y[30000:30003, 0, 0, 8000:8004]
print(scan.shape, scan[0, 0, 4], part.shape, part[1].tolist(), d.read(scans=5, points=slice(0, 2)).shape)
"""


def test_parts_of_a_file_far_larger_than_memory_read_in_little_of_it(tmp_path):
    """2000 MB of values, sparse on disk, with a few values set: in an address
    space of 1 GB (ulimit -v 1000000) one scan and a slice read, and hold
    the values of the file at their places."""
    path = tmp_path / "huge.nqx"
    assert run(os.environ["HUGE_WATERFALL_PROGRAM"], path).returncode == 0
    f = nqx.open(path)
    scans, points = len(f.data[0].scan_values[0]), f.data[0].header["point_count"]
    assert (scans, points) == (32000, 8192)

    def value_offset(scan, point):  # complex: a real and an imaginary float a point
        return f.file_header["y_data_offset"] + 6 + 8 * (scan * points + point)

    with open(path, "r+b") as raw:
        raw.seek(value_offset(31999, 4))
        raw.write(np.array([1.5, -2.5], dtype=">f4").tobytes())
        raw.seek(value_offset(30001, 8001))
        raw.write(np.array([3.0, 4.0, 5.0, 6.0], dtype=">f4").tobytes())
    probe = subprocess.run([sys.executable, "-c", HUGE_PARTS, str(path), "0"], capture_output=True, text=True,
                           env=one_blas_thread(), preexec_fn=_limit_address_space, check=False)
    assert probe.returncode == 0, probe.stderr
    assert probe.stdout.splitlines() == [
        "(1, 1, 8192) (1.5-2.5j) (3, 4) [0j, (3+4j), (5+6j), 0j] (1, 1, 2)"]
