"""What the catalog records of a source and of its outputs, and what a run
makes of a record: whether it can be trusted at all, and the quick check
that finds a source up to date without reading it (its size, modification
and change times and inode, and those of each output, as recorded when it
was last converted or checked), as make and rsync decide."""

import json
import os
import stat

import nqx

from .common import CONVERTED, OTHER, REGISTER, TRACE, UP_TO_DATE, Refused, shown
from .publishing import open_folder, split
from .walk import output_of

# What a file's record holds, in this order: the columns of a source, the
# list of each output in output_stats.
STAT_FIELDS = ("size", "mtime_ns", "ctime_ns", "inode")


def stat_record(info):
    """[size, mtime_ns, ctime_ns, inode] of an os.stat_result."""
    return [info.st_size, info.st_mtime_ns, info.st_ctime_ns, info.st_ino]


def outputs_problem(source, kind, outputs):
    """Why the outputs a row names for source cannot be its outputs, or None:
    each must be a plain path relative to OUT (no '..', '.', empty or
    absolute part) where the source's outputs go: its NQX file (a trace), or
    a file directly in its folder (a register file)."""
    if not isinstance(outputs, list) or not all(isinstance(o, str) for o in outputs):
        return "its outputs are not a list of paths"
    for output in outputs:
        parts = output.split("/")
        if output.startswith("/") or any(p in ("", ".", "..") for p in parts) or "\0" in output:
            return f"its output '{shown(output)}' is not a plain path inside the output folder"
        if kind == TRACE:
            if output != output_of(source, TRACE):
                return f"its output '{shown(output)}' is not where its NQX file goes"
        elif kind == REGISTER:
            if output.rpartition("/")[0] != output_of(source, REGISTER):
                return f"its output '{shown(output)}' is not in its register folder"
        else:
            return f"it names outputs ('{shown(output)}') but is not a trace or register file"
    return None


def _stat_list(value, count):
    """A list of count [size, mtime_ns, ctime_ns, inode] lists, or None."""
    if (isinstance(value, list) and len(value) == count
            and all(isinstance(v, list) and len(v) == 4 and all(type(n) is int for n in v) for v in value)):
        return value
    return None


def register_points(points=None):
    """[[point, direction] of channel 0, of channel 1] for register files,
    from points as nqx.convert_registers takes them (None: the defaults)."""
    return [list(pair) for pair in nqx._channel_points(points)]


def parse_row(row):
    """The row as the run uses it (outputs, output stats and points parsed),
    and None; or None and why the row cannot be trusted."""
    try:
        row["outputs"] = json.loads(row["outputs"]) if row["outputs"] is not None else None
        row["output_stats"] = json.loads(row["output_stats"]) if row.get("output_stats") else None
        row["points"] = json.loads(row["points"]) if row.get("points") else None
    except (TypeError, ValueError):
        return None, "its outputs or their records are not JSON"
    if row["kind"] not in (TRACE, REGISTER, OTHER):
        return None, f"its kind '{shown(str(row['kind']))}' is not trace, register or other"
    problem = outputs_problem(row["source"], row["kind"], row["outputs"])
    if problem:
        return None, problem
    row["output_stats"] = _stat_list(row["output_stats"], len(row["outputs"]))
    if row["kind"] == REGISTER and row["points"] is None:  # converted before points were recorded
        row["points"] = register_points()
    return row, None


def quick_record(row):
    """True when a row records a conversion or check whose sizes, times and
    inodes a quick check can compare."""
    return (row["status"] in (CONVERTED, UP_TO_DATE) and row["kind"] in (TRACE, REGISTER) and row["sha256"]
            and row["outputs"] and row["output_stats"] is not None
            and all(type(row.get(f)) is int for f in STAT_FIELDS))


class OutputFolders:
    """The folder of OUT that a run's quick checks look into, opened link-safe
    once for the sources that share it."""

    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.path, self.fd = None, None

    def get(self, folder):
        """A descriptor of OUT/folder, or None when it is not a real folder."""
        if folder != self.path:
            self.close()
            self.path = folder
            try:
                self.fd = open_folder(self.out_dir, split(folder) if folder else (), create=False)
            except (OSError, Refused):
                self.fd = None
        return self.fd

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
        self.path, self.fd = None, None


def unchanged(row, info, points, folders):
    """True when the source (os.stat_result info) and every output are as the
    row records them, and register files were converted with these points."""
    if stat_record(info) != [row[f] for f in STAT_FIELDS]:
        return False
    if row["kind"] == REGISTER and row["points"] != points:
        return False
    for output, recorded in zip(row["outputs"], row["output_stats"]):
        folder, name = os.path.split(output)
        fd = folders.get(folder)
        if fd is None:
            return False
        try:
            found = os.stat(name, dir_fd=fd, follow_symlinks=False)
        except OSError:
            return False
        if not stat.S_ISREG(found.st_mode) or stat_record(found) != recorded:
            return False
    return True
