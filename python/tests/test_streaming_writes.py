"""nqx.write and File.save write a piece at a time: a data set takes no memory
beyond itself to be written, and a file read takes none of its size to be
saved, so both work in an address space that holds the values once."""

import subprocess
import sys

import numpy as np

from test_values import one_blas_thread

# Writes 128 MiB of values, saves the file read back (edited and as it is),
# and reads parts of both, in an address space of what the process holds
# after making the values and 48 MiB more: a copy of the values would not fit.
STREAMING = r"""
import hashlib, resource, sys
import numpy as np
import nqx

def address_space():
    for line in open("/proc/self/status"):
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024

def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(1 << 20), b""):
            h.update(piece)
    return h.hexdigest()

folder = sys.argv[1]
scans, points = 4096, 8192
y = np.arange(scans * points, dtype=np.float32).reshape(scans, 1, 1, points)
limit = address_space() + (48 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
nqx.write(f"{folder}/new.nqx", y, x_unit="Hz", label="ramp")
f = nqx.open(f"{folder}/new.nqx")
assert np.array_equal(f.data[0].y[4095], y[4095]) and np.array_equal(f.data[0].y[7, 0, 0, 100:103], y[7, 0, 0, 100:103])
f.save(f"{folder}/same.nqx")
assert digest(f"{folder}/same.nqx") == digest(f"{folder}/new.nqx")
f.channels[0]["point_number"] = 7
f.save(f"{folder}/edited.nqx")
g = nqx.open(f"{folder}/edited.nqx")
assert g.channels[0]["point_number"] == 7 and np.array_equal(g.data[0].y[2000], y[2000])
print("ok")
"""


def test_writing_and_saving_take_no_memory_of_the_values_size(tmp_path):
    probe = subprocess.run([sys.executable, "-c", STREAMING, str(tmp_path)], capture_output=True, text=True,
                           env=one_blas_thread(), check=False)
    assert probe.returncode == 0, probe.stderr
    assert probe.stdout == "ok\n"
    assert (tmp_path / "new.nqx").stat().st_size > 128 << 20
