"""Floor of the Python case, in one process: nqx.open of an NQX file with
every y array of its data sets, beside numpy.fromfile of the same bytes of y
values and their byte swap into host order. Runs the pairs in turn (the
order inside a pair alternates) after a warm-up pair and prints the table
row of bench/run (paired.py).
    python3 python_read.py <file> <value bytes> <runs> <target>
The y values are the last <value bytes> bytes of the file."""

import os
import sys

import numpy

import nqx
from paired import paired, row


def read_with_nqx(path):
    f = nqx.open(path)
    return [numpy.asarray(d.y) for d in f.data]


def read_with_numpy(path, offset, count):
    values = numpy.fromfile(path, dtype=numpy.float32, count=count, offset=offset)
    values.byteswap(inplace=True)
    return values


def main():
    path, value_bytes, runs, target = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    offset = os.path.getsize(path) - value_bytes
    program = lambda: read_with_nqx(path)
    floor = lambda: read_with_numpy(path, offset, value_bytes // 4)
    floor(), program()
    pairs = [paired(floor, program, i % 2 == 0) for i in range(runs)]
    row("nqx.open + every y array, in one Python process", "numpy.fromfile + byte swap", pairs, target)


if __name__ == "__main__":
    main()
