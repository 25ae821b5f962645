"""What the catalog records of a source and of its outputs, and what a run
makes of a record: whether it can be trusted at all, and the quick check
that finds a source up to date without reading it (its size, modification
and change times and inode, and those of each output, as recorded when it
was last converted or checked), as make and rsync decide."""

import json
import os
import re
import stat

import nqx

from .common import CONVERTED, OTHER, REGISTER, SKIPPED, TRACE, UP_TO_DATE, Refused, shown
from .publishing import open_folder
from .walk import output_of

# What a file's record holds, in this order: the columns of a source, the
# list of each output in output_stats.
STAT_FIELDS = ("size", "mtime_ns", "ctime_ns", "inode")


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


# The reason of a file that is no source: recognised once, and recorded with
# its size, times and inode so that a rerun does not open it again.
NOT_A_SOURCE = "not a trace or register file"

# The columns of a row that a run's plan reads (Catalog.rows_of), in this order.
PLAN_COLUMNS = ("rowid", "source", "kind", "status", "reason", "outputs", "host", "seconds", "sha256", "size",
                "mtime_ns", "ctime_ns", "inode", "output_stats", "points", "client_host", "entry")


class At:
    """Where each of PLAN_COLUMNS is in a row's values."""
    (ROWID, SOURCE, KIND, STATUS, REASON, OUTPUTS, HOST, SECONDS, SHA256, SIZE, MTIME_NS, CTIME_NS, INODE,
     OUTPUT_STATS, POINTS, CLIENT_HOST, ENTRY) = range(len(PLAN_COLUMNS))


def _json_list_text(records):
    """[[size, mtime_ns, ctime_ns, inode], ...] as the catalog holds it (json.dumps's form)."""
    return "[" + ", ".join(f"[{a}, {b}, {c}, {d}]" for a, b, c, d in records) + "]"


def json_text(value):
    """A list as the catalog holds it: JSON text (names as they are where they
    are UTF-8, else as \\udcNN escapes); None stays None."""
    if value is None:
        return None
    text = json.dumps(value, ensure_ascii=False)
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        return json.dumps(value)


# A name that JSON holds as it is (no quote, backslash or control character;
# ASCII), and a list of such names as json_text writes it.
_JSON_PLAIN = re.compile(r'[ !#-\[\]-~]*\Z')
_JSON_PLAIN_LIST = re.compile(r'\["[ !#-\[\]-~]*(?:", "[ !#-\[\]-~]*)*"\]\Z')


def _one_output_text(output):
    """The catalog's text of a list of one output (json_text's)."""
    return f'["{output}"]' if _JSON_PLAIN.match(output) else json_text([output])


def _register_outputs(folder, text):
    """The outputs that a register file's row names (JSON text), when each is
    a file directly in its folder (see outputs_problem); else None."""
    if _JSON_PLAIN_LIST.match(text):
        outputs = text[2:-2].split('", "')  # as json.loads reads it
    else:
        try:
            outputs = json.loads(text)
        except (TypeError, ValueError):
            return None
        if not isinstance(outputs, list):
            return None
    start = len(folder) + 1
    for output in outputs:
        if not (isinstance(output, str) and output.startswith(folder) and output[start - 1:start] == "/"
                and output[start:] not in ("", ".", "..") and "/" not in output[start:] and "\0" not in output):
            return None
    return outputs


class QuickCheck:
    """The check that finds a source up to date without reading it: its size,
    modification and change times and inode, and those of each output, as
    its row records them, a register file's points the same, the row one
    that can be trusted (see parse_row); or a file that is no source, as it
    was when it was found to be none. It looks at a row's values as
    Catalog.rows_of gives them, and stats the outputs through descriptors of
    their folders opened without following a link. Whatever it cannot
    confirm is left to the full check."""

    def __init__(self, out_dir, points, pages_present=None):
        """points: the [point, direction] pairs of this run's register files;
        pages_present(entry): whether the index's pages of a row's entry are
        there (None: no index)."""
        self.out_dir = out_dir
        self.points_text = json_text(points)
        self.first_points_text = json_text(register_points())  # of rows made before points were recorded
        self.pages_present = pages_present
        # The folder of OUT that mirrors the sources' folder: its path, a
        # descriptor (None when it is not a real folder) and the names of its
        # real folders (those of register files; listed when first needed).
        self.folder, self.fd, self.subfolders = None, None, None

    def status(self, source, output, info, values):
        """UP_TO_DATE or SKIPPED when the row's values confirm the file
        (os.stat_result info; output: where a trace's or register file's
        outputs go) as it stands; else None."""
        (_, _, kind, status, reason, outputs_text, _, _, sha256, size, mtime_ns, ctime_ns, inode, output_stats,
         points, _, entry) = values
        if (info.st_size, info.st_mtime_ns, info.st_ctime_ns, info.st_ino) != (size, mtime_ns, ctime_ns, inode):
            return None
        if kind == OTHER:
            return SKIPPED if status == SKIPPED and reason == NOT_A_SOURCE and outputs_text == "[]" else None
        if kind not in (TRACE, REGISTER) or status not in (CONVERTED, UP_TO_DATE) or not sha256:
            return None
        folder, _, name = output.rpartition("/")
        if folder != self.folder:
            self._open(folder)
        if self.fd is None:
            return None
        if kind == TRACE:
            if outputs_text != _one_output_text(output):
                return None
            found = _regular_file(name, self.fd)
            if found is None or output_stats != f"[[{found[0]}, {found[1]}, {found[2]}, {found[3]}]]":
                return None
        else:
            if (points or self.first_points_text) != self.points_text:
                return None
            outputs = _register_outputs(output, outputs_text)
            if not outputs or output_stats != self._register_records(name, len(folder) + 1 if folder else 0,
                                                                       outputs):
                return None
        if self.pages_present is not None and not self.pages_present(entry):
            return None
        return UP_TO_DATE

    def _register_records(self, name, start, outputs):
        """The catalog's text of the records of a register file's outputs, in
        its folder name of the open folder (each output's path from start on
        is name/file); None when one is not a regular file there."""
        if self.subfolders is None:
            with os.scandir(self.fd) as entries:
                self.subfolders = {e.name for e in entries if e.is_dir(follow_symlinks=False)}
        if name not in self.subfolders:  # gone, or a link: not looked into
            return None
        records = []
        for output in outputs:
            found = _regular_file(output[start:], self.fd)
            if found is None:
                return None
            records.append(found)
        return _json_list_text(records)

    def _open(self, folder):
        self.close()
        self.folder = folder
        try:
            self.fd = open_folder(self.out_dir, folder.split("/") if folder else (), create=False)
        except (OSError, Refused):
            self.fd = None

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
        self.folder, self.fd, self.subfolders = None, None, None


def _regular_file(path, folder):
    """(size, mtime_ns, ctime_ns, inode) of the regular file at path in
    folder (a descriptor), or None (none there, or a link, or not a regular file)."""
    try:
        found = os.stat(path, dir_fd=folder, follow_symlinks=False)
    except OSError:
        return None
    if not stat.S_ISREG(found.st_mode):
        return None
    return found.st_size, found.st_mtime_ns, found.st_ctime_ns, found.st_ino
