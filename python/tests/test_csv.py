"""nqxdump's CSV as scripts and people read it: the csv module and pandas take
its three rows of headings (ids, units, labels) in every delimiter form, Octave
the values below them, the values are those of nqx.open, and a slice keeps its
columns' ids and labels."""

import csv
import io
import shutil
import subprocess

import numpy as np
import pytest

import nqx
from conftest import NQXDUMP

# A formula, a quote, both delimiters, a control byte and a Latin-1 byte (not
# UTF-8) in the channel's label.
CHANNEL_LABEL = '=HYPERLINK("a")\x01;|\u00e9'
SHOWN_LABEL = "'=HYPERLINK(\"a\")\\x01;|\\xe9"
FORMS = [
    ((), {}),
    (("--decimal-comma",), {"sep": ";", "decimal": ","}),
    (("--delimiter", "tab"), {"sep": "\t"}),
    (("--delimiter", "|", "--bom"), {"sep": "|"}),
]


@pytest.fixture(scope="module")
def waterfall(tmp_path_factory):
    """Three scans of four complex points in g over 0 to 37.5 Hz, scanned at
    0, 12.5 and 25 s, of a channel with an odd label."""
    path = tmp_path_factory.mktemp("csv") / "labels.nqx"
    y = (np.arange(12, dtype=np.float32).reshape(3, 4) * 0.25 + 1j * np.arange(12).reshape(3, 4)).astype(np.complex64)
    nqx.write(path, y, x_increment=12.5, x_unit="Hz", y_unit="g", label="Spectrum",
              channels=[{"channel_label": CHANNEL_LABEL}], scan_values=[0, 12.5, 25],
              scan_header={"scan_var_unit": {"label": "s"}})
    return path


def csv_bytes(path, *options):
    return subprocess.run([NQXDUMP, "--csv", *options, path], capture_output=True, check=True).stdout


def expected_labels(decimal_comma=False):
    """The third row: the scan values with the decimal comma where the
    numbers have it."""
    labels = ["frequency"]
    for index, value in enumerate(("0", "12.5", "25")):
        shown = value.replace(".", ",") if decimal_comma else value
        labels += [f"{SHOWN_LABEL}, scan {index} at {shown} s, {part}" for part in ("real", "imaginary")]
    return labels


@pytest.mark.parametrize("options, read", FORMS)
def test_the_csv_module_reads_ids_units_labels_and_values(waterfall, options, read):
    text = csv_bytes(waterfall, *options).decode("utf-8-sig")
    rows = list(csv.reader(io.StringIO(text), delimiter=read.get("sep", ",")))
    ids, units, labels, values = rows[0], rows[1], rows[2], rows[3:]
    assert ids == ["x"] + [f"d0.v0.s{s}.{part}" for s in range(3) for part in ("re", "im")]
    assert units == ["Hz"] + ["g"] * 6
    assert labels == expected_labels("decimal" in read)
    d = nqx.open(waterfall).data[0]
    numbers = np.array([[float(cell.replace(",", ".")) for cell in row] for row in values])
    assert numbers[:, 0].tolist() == d.x.tolist()
    assert np.array_equal(numbers[:, 1::2].T.astype(np.float32), d.y[:, 0, 0].real)
    assert np.array_equal(numbers[:, 2::2].T.astype(np.float32), d.y[:, 0, 0].imag)
    # A reader that took the third row for values stops at its text.
    with pytest.raises(ValueError):
        float(labels[1])


@pytest.mark.parametrize("options, read", FORMS)
def test_pandas_takes_the_three_rows_as_the_levels_of_the_columns(waterfall, options, read):
    pd = pytest.importorskip("pandas")
    frame = pd.read_csv(io.BytesIO(csv_bytes(waterfall, *options)), header=[0, 1, 2], index_col=0,
                        encoding="utf-8-sig", **read)
    assert list(frame.columns)[:2] == [("d0.v0.s0.re", "g", expected_labels("decimal" in read)[1]),
                                       ("d0.v0.s0.im", "g", expected_labels("decimal" in read)[2])]
    assert all(pd.api.types.is_numeric_dtype(dtype) for dtype in frame.dtypes)
    d = nqx.open(waterfall).data[0]
    assert frame.index.tolist() == d.x.tolist()
    by_id = frame.droplevel([1, 2], axis=1)
    assert np.array_equal(by_id["d0.v0.s2.im"].to_numpy(np.float32), d.y[2, 0, 0].imag)


def test_plain_gives_the_two_rows_of_headings_that_older_readers_take(waterfall):
    pd = pytest.importorskip("pandas")
    plain = csv_bytes(waterfall, "--plain")
    assert plain.splitlines()[:2] == csv_bytes(waterfall).splitlines()[:2]
    frame = pd.read_csv(io.BytesIO(plain), header=[0, 1], index_col=0)
    assert all(pd.api.types.is_numeric_dtype(dtype) for dtype in frame.dtypes)
    assert frame.shape == (4, 6)


@pytest.mark.parametrize("options, scans, points", [
    (("--scans", "1:2"), [1, 2], [0, 1, 2, 3]),
    (("--scans", "2", "--points", "1:2"), [2], [1, 2]),
    (("--x-range", "20:40"), [0, 1, 2], [2, 3]),
])
def test_a_slice_keeps_the_ids_and_labels_of_its_columns(waterfall, options, scans, points):
    whole = list(csv.reader(io.StringIO(csv_bytes(waterfall).decode())))
    part = list(csv.reader(io.StringIO(csv_bytes(waterfall, *options).decode())))
    columns = [0] + [1 + 2 * s + k for s in scans for k in (0, 1)]
    assert part == [[row[c] for c in columns] for row in whole[:3] + [whole[3 + p] for p in points]]


def test_octave_reads_the_values_below_the_three_rows(waterfall, tmp_path):
    octave = shutil.which("octave-cli")
    if octave is None:
        pytest.skip("octave-cli is not installed")
    (tmp_path / "w.csv").write_bytes(csv_bytes(waterfall))
    script = 'v = dlmread("w.csv", ",", 3, 0); printf("%d %d\\n", size(v)); printf("%.9g ", v(:, 6)); printf("\\n");'
    result = subprocess.run([octave, "-q", "--no-window-system", "--eval", script], cwd=tmp_path,
                            capture_output=True, text=True, check=True)
    shape, column = result.stdout.splitlines()
    assert shape == "4 7"
    d = nqx.open(waterfall).data[0]
    assert np.array_equal(np.float32([float(v) for v in column.split()]), d.y[2, 0, 0].real)

