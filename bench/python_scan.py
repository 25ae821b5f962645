"""Floor of reading one scan in Python, in one process: nqx.open of a large
NQX file and d.y[i] of one scan, beside numpy.fromfile of that scan's bytes
(with their offset) and their byte swap into host order. Each pair reads
the same scan, a different one each pair; the order inside a pair
alternates, after a warm-up pair. Prints the table rows of bench/run
(paired.py): one with the opening counted, one of d.y[i] on a file already
open.
    python3 python_scan.py <file> <runs> <target>"""

import sys

import numpy

import nqx
from paired import paired, row


def main():
    path, runs, target = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    f = nqx.open(path)
    d = f.data[0]
    scans, points = d.y.shape[0], d.y.shape[3]
    scan_bytes = 4 * points * (2 if d.is_complex else 1)
    first = f.file_header["y_data_offset"] + 6

    def floor(scan):
        values = numpy.fromfile(path, dtype=numpy.float32, count=scan_bytes // 4, offset=first + scan * scan_bytes)
        values.byteswap(inplace=True)
        return values

    assert numpy.array_equal(floor(scans - 1).view(d.y.dtype), d.y[scans - 1, 0, 0])
    opened, kept = [], []
    for i in range(runs + 1):
        scan = (i * 7919) % scans
        pairs = (paired(lambda: floor(scan), lambda: nqx.open(path).data[0].y[scan], i % 2 == 0),
                 paired(lambda: floor(scan), lambda: d.y[scan], i % 2 == 1))
        if i > 0:  # the first pair warms up
            opened.append(pairs[0])
            kept.append(pairs[1])
    size = f"{scans} scans of {points} points ({scans * scan_bytes / 1e9:.1f} GB)"
    floor_label = "numpy.fromfile of the scan's bytes + byte swap"
    row(f"Python, nqx.open + d.y[i], one scan of {size}", floor_label, opened, target, digits=3)
    row(f"Python, d.y[i] of the open file, one scan of {size}", floor_label, kept, target, digits=3)


if __name__ == "__main__":
    main()
