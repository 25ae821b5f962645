"""Converts a whole archive: every KV 48270D trace file and KV 4710D register
file under a folder, recognised by its content, into a mirror tree of NQX
files, with a catalog of every source file.

    python3 -m nqx.archive SRC OUT [-j N | --scheduler ADDRESS]
    nqx-archive SRC OUT [-j N | --scheduler ADDRESS]

A trace a/b/run.trc gives OUT/a/b/run.nqx, a register file a/b/day1.dat the
folder OUT/a/b/day1/ with one <register number>.DAT per register. The
conversions run in N local worker processes, or as tasks of a Dask cluster
whose workers see SRC and OUT under the same paths.

OUT/catalog.sqlite holds one row per source file (source, kind, status,
reason, outputs, host, seconds, size, sha256), committed as each result
arrives; OUT/catalog.csv is the same table, written at the end of every run.
A source counts as up to date only when its row records a conversion of the
same bytes (size and SHA-256) and every output it names is there and sound;
everything else is converted again. Each output appears whole under its name
or not at all, and nothing is written through a symbolic link in OUT.

    import nqx.archive
    summary = nqx.archive.convert("archive", "nqx", jobs=8)
    catalog = nqx.archive.read_catalog("nqx")     # a pandas DataFrame
"""

import argparse
import concurrent.futures
import contextlib
import csv
import dataclasses
import errno
import hashlib
import json
import os
import pathlib
import shutil
import signal
import socket
import sqlite3
import stat
import sys
import tempfile
import time

import nqx

PROGRAM = "nqx-archive"
TRACE, REGISTER, OTHER = "trace", "register", "other"
CONVERTED, UP_TO_DATE, FAILED, SKIPPED = "converted", "up to date", "failed", "skipped"
CATALOG, CATALOG_CSV = "catalog.sqlite", "catalog.csv"
# Where the workers write before an output takes its name: a folder of OUT,
# so that every rename stays on one file system. Emptied at the start of a run.
STAGING = ".nqx-archive-staging"
# Names at the top of OUT that belong to the catalog and the staging folder.
RESERVED = {CATALOG, CATALOG + "-wal", CATALOG + "-shm", CATALOG + "-journal", CATALOG_CSV, STAGING}
COLUMNS = ("source", "kind", "status", "reason", "outputs", "host", "seconds", "size", "sha256")
# How long a run waits for the first worker of a Dask cluster.
WORKER_WAIT = 60
# The run ends before these rows' conversions do unless their results arrive.
UNFINISHED = "the run ended before its conversion did"


class ArchiveError(Exception):
    """A problem that stops the whole run (one line of text)."""


# ---------------------------------------------------------------------------
# Names shown to people: control bytes and bytes that are not UTF-8 as \xNN,
# as the converters show them, so that a name stays on its line.

def shown(name):
    raw = os.fsencode(name)
    text = raw.decode("utf-8", "replace")
    if "\ufffd" not in text and all(c.isprintable() or c == " " for c in text):
        return text
    out = []
    for part in raw.decode("utf-8", "surrogateescape"):
        if "\udc80" <= part <= "\udcff":
            out.append(f"\\x{ord(part) - 0xdc00:02x}")
        elif part.isprintable() or part == " ":
            out.append(part)
        else:
            out.append("".join(f"\\x{b:02x}" for b in part.encode("utf-8")))
    return "".join(out)


def os_reason(error):
    """The system's text of an OSError, without Python's decoration."""
    return error.strerror or str(error)


# ---------------------------------------------------------------------------
# Recognising sources by their first bytes.

def kind_of_head(head):
    """TRACE, REGISTER or None, from the first 64 bytes of a file."""
    # Trace, binary form: encoding 0x0501 in bytes 2-3, file type 0x00040000.
    if len(head) >= 12 and head[2:4] == b"\x05\x01" and head[8:12] == b"\x00\x04\x00\x00":
        return TRACE
    # Trace, text form: one field per line, encoding 1282, file type 262144.
    fields = head.split(b"\r\n")
    if len(fields) > 5 and fields[1] == b"1282" and fields[4] == b"262144":
        return TRACE
    # Register file: an entry header of a printable name (register number and
    # extension), a header size of at least its 30 bytes, a graph size of at
    # least the 182-byte graph block.
    if len(head) >= 30 and all(32 <= c < 127 for c in head[:10]) and head[:1].isdigit():
        header_size = int.from_bytes(head[16:18], "little", signed=True)
        graph_size = int.from_bytes(head[28:30], "little", signed=True)
        if header_size >= 30 and graph_size >= 182:
            return REGISTER
    return None


def open_source(path):
    """A descriptor of the regular file at path, never through a link and
    without blocking on a FIFO; OSError otherwise."""
    fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        raise OSError(errno.EINVAL, "not a regular file")
    return fd


def output_of(source, kind):
    """The NQX file (trace) or folder (register file) that mirrors source,
    both relative."""
    path = pathlib.PurePosixPath(source)
    return str(path.with_suffix(".nqx") if kind == TRACE else path.with_suffix(""))


# ---------------------------------------------------------------------------
# The walk: one entry per file under SRC, links not followed, OUT left out.

@dataclasses.dataclass
class Entry:
    source: str                 # relative to SRC
    kind: str = OTHER
    status: str = None          # SKIPPED or FAILED when decided by the walk
    reason: str = None
    output: str = None          # relative to OUT, for a source to convert


_FILE_TYPES = ((stat.S_ISFIFO, "a FIFO"), (stat.S_ISSOCK, "a socket"), (stat.S_ISCHR, "a character device"),
               (stat.S_ISBLK, "a block device"))


def walk(src_dir, skip_folder):
    """Every file under src_dir as an Entry, in name order. skip_folder is
    the (device, inode) of a folder not to enter (the output folder)."""
    pending = [""]
    while pending:
        folder = pending.pop()
        try:
            with os.scandir(os.path.join(src_dir, folder)) as it:
                items = sorted(it, key=lambda e: e.name)
        except OSError as error:
            if not folder:
                raise ArchiveError(f"Folder open of '{shown(src_dir)}' failed: {os_reason(error)}")
            yield Entry(folder, status=FAILED,
                        reason=f"Folder open of '{shown(os.path.join(src_dir, folder))}' failed: {os_reason(error)}")
            continue
        subfolders = []
        for item in items:
            source = os.path.join(folder, item.name)
            try:
                info = item.stat(follow_symlinks=False)
            except OSError as error:
                yield Entry(source, status=FAILED, reason=f"File status of '{shown(item.path)}' failed: {os_reason(error)}")
                continue
            if stat.S_ISLNK(info.st_mode):
                yield Entry(source, status=SKIPPED, reason="a symbolic link, not followed")
            elif stat.S_ISDIR(info.st_mode):
                if (info.st_dev, info.st_ino) != skip_folder:
                    subfolders.append(source)
            elif stat.S_ISREG(info.st_mode):
                yield classify(src_dir, source)
            else:
                what = next((name for test, name in _FILE_TYPES if test(info.st_mode)), "not a regular file")
                yield Entry(source, status=SKIPPED, reason=f"not a regular file: {what}")
        pending.extend(reversed(subfolders))


def classify(src_dir, source):
    path = os.path.join(src_dir, source)
    try:
        fd = open_source(path)
        try:
            head = os.read(fd, 64)
        finally:
            os.close(fd)
    except OSError as error:
        return Entry(source, status=FAILED, reason=f"File open of '{shown(path)}' failed: {os_reason(error)}")
    kind = kind_of_head(head)
    if kind is None:
        return Entry(source, status=SKIPPED, reason="not a trace or register file")
    return Entry(source, kind=kind, output=output_of(source, kind))


# ---------------------------------------------------------------------------
# The catalog: OUT/catalog.sqlite, one row per source file.

def _db_name(name):
    """A name as SQLite keeps it: text, or its bytes when they are not UTF-8."""
    try:
        name.encode("utf-8")
        return name
    except UnicodeEncodeError:
        return os.fsencode(name)


def _py_name(value):
    return os.fsdecode(value) if isinstance(value, bytes) else value


def _db_outputs(outputs):
    text = json.dumps(outputs, ensure_ascii=False)
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        return json.dumps(outputs)  # bytes that are not UTF-8 as \udcNN escapes


class Catalog:
    """The catalog of one output folder, written by the client alone."""

    def __init__(self, out_dir):
        self.out_dir = out_dir
        for name in (CATALOG, CATALOG + "-wal", CATALOG + "-shm"):
            path = os.path.join(out_dir, name)
            if os.path.islink(path):
                raise ArchiveError(f"'{shown(path)}' is a symbolic link: not writing through it")
        try:
            self.db = sqlite3.connect(os.path.join(out_dir, CATALOG), isolation_level=None)
            self.db.execute("PRAGMA journal_mode=WAL")
            self.db.execute("PRAGMA synchronous=NORMAL")
            self.db.execute("""CREATE TABLE IF NOT EXISTS catalog (
                source PRIMARY KEY,    -- relative to the source folder; a blob when not UTF-8
                kind TEXT NOT NULL,    -- trace, register, other
                status TEXT NOT NULL,  -- converted, up to date, failed, skipped
                reason TEXT,           -- why it failed or was skipped
                outputs TEXT NOT NULL, -- JSON list of paths relative to the output folder
                host TEXT,             -- where it was converted or checked
                seconds REAL,          -- how long that took
                size INTEGER,          -- bytes of the source converted
                sha256 TEXT)           -- SHA-256 of the source converted, in hex""")
        except sqlite3.Error as error:
            raise ArchiveError(f"Catalog '{shown(os.path.join(out_dir, CATALOG))}' cannot be used: {error}")

    def rows(self):
        """{source: row dict} of every row."""
        found = {}
        for values in self.db.execute(f"SELECT {', '.join(COLUMNS)} FROM catalog"):
            row = dict(zip(COLUMNS, values))
            row["source"] = _py_name(row["source"])
            row["outputs"] = json.loads(row["outputs"])
            found[row["source"]] = row
        return found

    def write(self, rows):
        """Writes rows (dicts of COLUMNS) in one transaction."""
        values = [tuple(_db_name(row["source"]) if c == "source" else _db_outputs(row["outputs"])
                        if c == "outputs" else row.get(c) for c in COLUMNS) for row in rows]
        with self._transaction():
            self.db.executemany(f"INSERT OR REPLACE INTO catalog ({', '.join(COLUMNS)}) "
                                f"VALUES ({', '.join('?' * len(COLUMNS))})", values)

    @contextlib.contextmanager
    def _transaction(self):
        """One transaction, rolled back whole when anything (a signal too) cuts it short."""
        self.db.execute("BEGIN")
        try:
            yield
        except BaseException:
            self.db.execute("ROLLBACK")
            raise
        self.db.execute("COMMIT")

    def keep_only(self, sources):
        """Drops the rows of sources that are no longer in the archive."""
        with self._transaction():
            self.db.execute("CREATE TEMP TABLE IF NOT EXISTS seen (source PRIMARY KEY)")
            self.db.execute("DELETE FROM seen")
            self.db.executemany("INSERT OR IGNORE INTO seen VALUES (?)", [(_db_name(s),) for s in sources])
            self.db.execute("DELETE FROM catalog WHERE source NOT IN (SELECT source FROM seen)")

    def export_csv(self):
        """Writes OUT/catalog.csv whole: a temporary file, synced, then renamed."""
        rows = sorted(self.rows().values(), key=lambda r: os.fsencode(r["source"]))
        temporary = os.path.join(self.out_dir, f".catalog.csv.{os.getpid()}.{os.urandom(4).hex()}")
        fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o666)
        try:
            with open(fd, "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
                writer = csv.writer(f)
                writer.writerow(COLUMNS)
                for row in rows:
                    writer.writerow(["" if row[c] is None else ";".join(row[c]) if c == "outputs" else row[c]
                                     for c in COLUMNS])
                f.flush()
                os.fsync(f.fileno())
            os.rename(temporary, os.path.join(self.out_dir, CATALOG_CSV))
        except BaseException:
            _remove_quietly(temporary)
            raise
        _sync_folder(self.out_dir)

    def close(self):
        self.db.close()


def read_catalog(out_dir):
    """The catalog of an output folder as a pandas DataFrame, one row per
    source file, sorted by source; outputs as lists of paths relative to the
    output folder."""
    import pandas
    path = os.path.join(os.fspath(out_dir), CATALOG)
    if not os.path.isfile(path):
        raise FileNotFoundError(errno.ENOENT, "no catalog", path)
    # Read-write where it may be, so that the last connection tidies the WAL files away.
    mode = "rw" if os.access(path, os.W_OK) and os.access(os.path.dirname(os.path.abspath(path)), os.W_OK) else "ro"
    db = sqlite3.connect(f"{pathlib.Path(path).absolute().as_uri()}?mode={mode}", uri=True)
    try:
        rows = db.execute(f"SELECT {', '.join(COLUMNS)} FROM catalog").fetchall()
    finally:
        db.close()
    frame = pandas.DataFrame(
        [(_py_name(r[0]), *r[1:4], json.loads(r[4]), *r[5:]) for r in rows], columns=list(COLUMNS))
    frame["size"] = frame["size"].astype("Int64")
    frame["seconds"] = frame["seconds"].astype("float64")
    frame = frame.sort_values("source", key=lambda s: s.map(os.fsencode)).reset_index(drop=True)
    return frame


# ---------------------------------------------------------------------------
# The work of one source, in a worker: hash it, check or convert it, publish
# its outputs.

def _remove_quietly(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def _sync_folder(path_or_fd):
    fd = os.open(path_or_fd, os.O_RDONLY | os.O_DIRECTORY) if isinstance(path_or_fd, str) else path_or_fd
    try:
        os.fsync(fd)
    except OSError as error:
        if error.errno not in (errno.EINVAL, errno.EROFS):
            raise
    finally:
        if fd is not path_or_fd:
            os.close(fd)


class Refused(Exception):
    """A source that cannot be converted, with the reason as its text."""


def open_folder(out_dir, parts, create):
    """A descriptor of OUT/parts..., each part a real folder (made when
    create is true), never a symbolic link: nothing is written through one."""
    fd = os.open(out_dir, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        for i, part in enumerate(parts):
            flags = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
            try:
                try:
                    inner = os.open(part, flags, dir_fd=fd)
                except FileNotFoundError:
                    if not create:
                        raise
                    with contextlib.suppress(FileExistsError):  # another worker's at the same moment
                        os.mkdir(part, dir_fd=fd)
                    inner = os.open(part, flags, dir_fd=fd)
            except OSError as error:
                where = os.path.join(out_dir, *parts[:i + 1])
                if error.errno in (errno.ENOTDIR, errno.ELOOP) and os.path.islink(where):
                    raise Refused(f"'{shown(where)}' is a symbolic link: not writing through it")
                if error.errno == errno.ENOTDIR:
                    raise Refused(f"'{shown(where)}' is not a folder")
                raise
            os.close(fd)
            fd = inner
        return fd
    except BaseException:
        os.close(fd)
        raise


def _sha256(fd):
    digest = hashlib.sha256()
    size = 0
    while True:
        block = os.read(fd, 1 << 20)
        if not block:
            return size, digest.hexdigest()
        size += len(block)
        digest.update(block)


def _split(relative):
    return pathlib.PurePosixPath(relative).parts


def outputs_sound(out_dir, outputs):
    """True when every output is a regular file (no link) that checks sound."""
    for output in outputs:
        *folders, name = _split(output)
        try:
            folder = open_folder(out_dir, folders, create=False)
        except (OSError, Refused):
            return False
        try:
            fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=folder)
        except OSError:
            return False
        finally:
            os.close(folder)
        try:
            if not stat.S_ISREG(os.fstat(fd).st_mode) or nqx.check(f"/proc/self/fd/{fd}"):
                return False
        except nqx.Error:
            return False
        finally:
            os.close(fd)
    return True


@dataclasses.dataclass
class Job:
    src_dir: str        # absolute
    out_dir: str        # absolute
    source: str         # relative to src_dir
    kind: str
    output: str         # relative to out_dir: the NQX file or the register folder
    record: dict        # the catalog's record of the last conversion, or None
    old_outputs: list   # outputs the catalog names for the source (to tidy away)


def _same_file(before, after):
    return ((before.st_dev, before.st_ino, before.st_size, before.st_mtime_ns, before.st_ctime_ns)
            == (after.st_dev, after.st_ino, after.st_size, after.st_mtime_ns, after.st_ctime_ns))


def process(job):
    """Converts or checks one source; the row of its result (a dict of COLUMNS)."""
    started = time.perf_counter()
    row = {"source": job.source, "kind": job.kind, "host": socket.gethostname(), "outputs": job.old_outputs}
    path = os.path.join(job.src_dir, job.source)
    try:
        try:
            fd = open_source(path)
        except OSError as error:
            raise Refused(f"File open of '{shown(path)}' failed: {os_reason(error)}")
        try:
            before = os.fstat(fd)
            row["size"], row["sha256"] = _sha256(fd)
            record = job.record
            if (record and (record["size"], record["sha256"]) == (row["size"], row["sha256"])
                    and record["outputs"] and outputs_sound(job.out_dir, record["outputs"])):
                row.update(status=UP_TO_DATE, outputs=record["outputs"])
            else:
                row.update(status=CONVERTED, outputs=_convert(job, path, fd, before))
        finally:
            os.close(fd)
    except Refused as refusal:
        row.update(status=FAILED, reason=str(refusal))
    except nqx.Error as error:
        row.update(status=FAILED, reason=str(error))
    except OSError as error:
        row.update(status=FAILED, reason=f"{os_reason(error)}" + (f": '{shown(error.filename)}'" if error.filename else ""))
    row["seconds"] = round(time.perf_counter() - started, 6)
    return row


def process_batch(jobs):
    return [process(job) for job in jobs]


# This process's folder in the staging area, by output folder: made once,
# empty between conversions.
_own_staging = {}


def _staging_folder(out_dir):
    folder = _own_staging.get(out_dir)
    if folder is None or not os.path.isdir(folder):  # a later run emptied the staging area
        folder = tempfile.mkdtemp(prefix=f"worker.{socket.gethostname()}.{os.getpid()}.",
                                  dir=os.path.join(out_dir, STAGING))
        _own_staging[out_dir] = folder
    return folder


def _empty(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, ignore_errors=True)
        else:
            _remove_quietly(path)


def _convert(job, path, fd, before):
    """Converts into this process's folder of the staging area, then renames
    each file into its place; the outputs written, relative to OUT."""
    staging = _staging_folder(job.out_dir)
    try:
        final = os.path.join(job.out_dir, job.output)
        try:
            if job.kind == TRACE:
                written = nqx.convert_trace(path, os.path.join(staging, os.path.basename(job.output)))
            else:
                written = nqx.convert_registers(path, staging)
        except nqx.Error as error:
            # The staging folder is named as the output would be.
            shown_staging = shown(staging)
            shown_final = shown(os.path.dirname(final) if job.kind == TRACE else final)
            raise Refused(str(error).replace(shown_staging, shown_final)) from None
        after = os.stat(path, follow_symlinks=False)
        if not (_same_file(before, os.fstat(fd)) and _same_file(before, after)):
            raise Refused(f"'{shown(path)}' changed while it was converted")
        names = [os.path.basename(w) for w in written]
        return _publish(job, staging, names)
    finally:
        _empty(staging)


def _publish(job, staging, names):
    parts = _split(job.output)
    if job.kind == TRACE:
        folder_parts, folder_output = parts[:-1], os.path.dirname(job.output)
    else:
        folder_parts, folder_output = parts, job.output
    folder = open_folder(job.out_dir, folder_parts, create=True)
    try:
        for name in names:
            os.rename(os.path.join(staging, name), name, dst_dir_fd=folder)
        outputs = [os.path.join(folder_output, name) for name in names]
        # Files of an earlier conversion of this source that this one did not write.
        for old in job.old_outputs:
            if old not in outputs and os.path.dirname(old) == folder_output:
                try:
                    if not stat.S_ISDIR(os.lstat(os.path.basename(old), dir_fd=folder).st_mode):
                        os.unlink(os.path.basename(old), dir_fd=folder)
                except FileNotFoundError:
                    pass
        # The folder is synced once at the end of the run (sync_folders): until
        # then a power cut may cost a new name, which the next run puts back.
    finally:
        os.close(folder)
    return outputs


def sync_folders(out_dir, outputs):
    """Syncs each folder that outputs were renamed into, once."""
    for folder in sorted({os.path.dirname(o) for o in outputs}):
        try:
            fd = open_folder(out_dir, _split(folder) if folder else (), create=False)
        except (OSError, Refused):
            continue
        try:
            _sync_folder(fd)
        finally:
            os.close(fd)


def worker_facts(out_dir, staging_token):
    """What a Dask worker sees: its host, nqx's version, and whether the
    output folder is the client's (its staging folder holds the token)."""
    return {"host": socket.gethostname(), "version": nqx.__version__,
            "shared": os.path.exists(os.path.join(out_dir, STAGING, staging_token))}


# ---------------------------------------------------------------------------
# Running the jobs: local worker processes or a Dask cluster.

class Stop(Exception):
    """A signal asked the run to stop."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


class Stopping:
    """Turns SIGINT, SIGTERM and SIGHUP into Stop in the client, but not in
    the middle of what must not be cut short (starting a worker process,
    recording a result): there the stop waits for its end."""

    def __init__(self):
        self.signum = None
        self.held = 0
        self.previous = {}
        self.pid = os.getpid()

    def install(self):
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            try:
                if signal.getsignal(signum) not in (signal.SIG_IGN, None):  # nohup's choice is kept
                    self.previous[signum] = signal.signal(signum, self._handler)
            except ValueError:  # not the main thread: signals stay with the caller
                break

    def restore(self):
        for signum, handler in self.previous.items():
            signal.signal(signum, handler)

    def _handler(self, signum, frame):
        if os.getpid() != self.pid:  # a worker process, forked before it set its own
            signal.signal(signum, signal.SIG_DFL)
            os.kill(os.getpid(), signum)
            return
        for other in self.previous:  # the run winds up; further signals wait for its end
            signal.signal(other, signal.SIG_IGN)
        self.signum = signum
        if not self.held:
            raise Stop(signum)

    @contextlib.contextmanager
    def held_back(self):
        self.held += 1
        try:
            yield
        finally:
            self.held -= 1
        if not self.held and self.signum is not None:
            raise Stop(self.signum)


# The one of the run in progress; a process has one set of signal handlers.
_stopping = Stopping()


def _worker_signals():
    """A local worker process leaves Ctrl-C to the client, which decides when
    a run stops, and ends at SIGTERM and SIGHUP as any process does (it was
    forked with the client's handlers)."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    signal.signal(signal.SIGHUP, signal.SIG_DFL)


def run_local(batches, jobs, dispatched, arrived):
    """Runs the batches in `jobs` worker processes, at most a few ahead; a
    batch whose worker process ended abruptly is tried once more."""
    pending = list(batches)
    pending.reverse()
    tries = {}
    while pending:
        pool = concurrent.futures.ProcessPoolExecutor(max_workers=jobs, initializer=_worker_signals)
        running = {}
        broken = False
        try:
            while (pending or running) and not broken:
                while pending and len(running) < 2 * jobs:
                    batch = pending.pop()
                    dispatched(batch)
                    with _stopping.held_back():  # may start a worker process
                        running[pool.submit(process_batch, batch)] = batch
                done, _ = concurrent.futures.wait(running, return_when=concurrent.futures.FIRST_COMPLETED)
                for future in done:
                    batch = running.pop(future)
                    try:
                        arrived(future.result())
                    except concurrent.futures.process.BrokenProcessPool:
                        broken = True
                        running[future] = batch
            if broken:
                lost = []
                for future, batch in running.items():
                    if future.done() and not future.exception():
                        arrived(future.result())
                        continue
                    key = id(batch)
                    tries[key] = tries.get(key, 0) + 1
                    if tries[key] < 2:
                        pending.append(batch)
                    else:
                        lost.extend(batch)
                if lost:
                    arrived([_lost_row(job, "the worker process converting it ended abruptly") for job in lost])
        finally:
            # The workers end now: idle when the work is done, or stopped, when
            # what they published is whole and the rows of what they did not
            # finish say so. (Waiting for them to take their leave could wait
            # for ever: one killed while idle may hold the lock of the queue
            # the others read their leave from.)
            with _stopping.held_back():
                for worker in list((getattr(pool, "_processes", None) or {}).values()):
                    worker.terminate()
                pool.shutdown(wait=True, cancel_futures=True)


def _lost_row(job, reason):
    return {"source": job.source, "kind": job.kind, "status": FAILED, "reason": reason,
            "outputs": job.old_outputs, "host": None, "seconds": None, "size": None, "sha256": None}


def connect(address=None, scheduler_file=None):
    import logging
    logging.getLogger("distributed").setLevel(logging.ERROR)
    try:
        import distributed
    except ImportError as missing:
        raise ArchiveError(f"--scheduler needs Dask's distributed ({missing}; Debian: python3-distributed)")
    try:
        if scheduler_file:
            return distributed.Client(scheduler_file=scheduler_file, timeout=30, set_as_default=False)
        return distributed.Client(address, timeout=30, set_as_default=False)
    except (OSError, TimeoutError, ValueError) as error:
        where = f"in the scheduler file '{shown(scheduler_file)}'" if scheduler_file else f"at '{address}'"
        raise ArchiveError(f"No Dask scheduler {where}: {error}")


def check_workers(client, out_dir, token):
    """The worker threads of the cluster, once every worker is seen to have
    this nqx and to share the output folder."""
    try:
        client.wait_for_workers(1, timeout=WORKER_WAIT)
    except TimeoutError:
        raise ArchiveError(f"No worker joined the Dask scheduler within {WORKER_WAIT} s")
    try:
        facts = client.run(worker_facts, out_dir, token)
    except Exception as error:
        raise ArchiveError(f"The Dask workers cannot run nqx.archive: {type(error).__name__}: {error}")
    for worker, fact in sorted(facts.items()):
        if fact["version"] != nqx.__version__:
            raise ArchiveError(f"Dask worker {worker} on {fact['host']} has nqx {fact['version']}, "
                               f"this client {nqx.__version__}")
        if not fact["shared"]:
            raise ArchiveError(f"Dask worker {worker} on {fact['host']} does not see the output folder "
                               f"'{shown(out_dir)}' of this client (the source and output folders must be "
                               "on a file system that every worker mounts at the same path)")
    return sum(client.nthreads().values())


def run_dask(client, batches, dispatched, arrived, threads):
    """Runs the batches as tasks of the cluster, a few per worker thread at
    a time, and hands each result over as it arrives."""
    import distributed
    pending = list(batches)
    pending.reverse()
    window = max(2 * threads, 4)
    running = {}
    finished = distributed.as_completed(loop=client.loop)

    def submit():
        while pending and len(running) < window:
            batch = pending.pop()
            dispatched(batch)
            future = client.submit(process_batch, batch, pure=False)
            running[future] = batch
            finished.add(future)

    submit()
    try:
        for future in finished:
            batch = running.pop(future)
            try:
                arrived(future.result())
            except Exception as error:  # a task that could not run: its workers lost, the connection gone
                reason = f"its Dask task failed: {type(error).__name__}: {error}".rstrip(": ")
                arrived([_lost_row(job, reason) for job in batch])
            submit()
    finally:
        if running:
            client.cancel(list(running))


# ---------------------------------------------------------------------------
# The run.

@dataclasses.dataclass
class Summary:
    """What a run did: counts, and (source, reason) of what failed."""
    converted: int = 0
    outputs: int = 0
    up_to_date: int = 0
    failed: list = dataclasses.field(default_factory=list)
    skipped: int = 0
    interrupted: str = None     # the signal's name when one stopped the run

    def line(self):
        return (f"{self.converted} converted ({self.outputs} NQX files), {self.up_to_date} up to date, "
                f"{len(self.failed)} failed, {self.skipped} skipped")


def _inside(inner, outer):
    return inner == outer or inner.startswith(outer.rstrip("/") + "/")


def prepare(src_dir, out_dir):
    """Checks the folders; (absolute SRC, absolute OUT). OUT is made when missing."""
    src = os.path.realpath(src_dir)
    if not os.path.isdir(src):
        raise ArchiveError(f"'{shown(src_dir)}' is not a folder")
    out = os.path.realpath(out_dir)
    if out == src:
        raise ArchiveError(f"The output folder '{shown(out_dir)}' is the source folder")
    if _inside(src, out):
        raise ArchiveError(f"The source folder '{shown(src_dir)}' lies inside the output folder '{shown(out_dir)}'")
    try:
        os.makedirs(out, exist_ok=True)
    except OSError as error:
        raise ArchiveError(f"Folder creation of '{shown(out_dir)}' failed: {os_reason(error)}")
    if os.path.samefile(src, out):
        raise ArchiveError(f"The output folder '{shown(out_dir)}' is the source folder")
    return src, out


def _lock(out):
    """Holds OUT for this run: a second run into the same folder is refused."""
    import fcntl
    fd = os.open(out, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as error:
        if error.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
            os.close(fd)
            raise ArchiveError(f"Another run is writing into '{shown(out)}'")
        # A file system without locks: the run goes on unguarded.
    return fd


def _fresh_staging(out):
    """An empty staging folder (what an interrupted run left in it is
    removed) and a token file in it that workers look for."""
    staging = os.path.join(out, STAGING)
    if os.path.islink(staging) or os.path.isfile(staging):
        os.unlink(staging)
    elif os.path.isdir(staging):
        shutil.rmtree(staging)
    os.mkdir(staging, 0o700)
    token = f"client.{socket.gethostname()}.{os.getpid()}"
    open(os.path.join(staging, token), "x").close()
    for name in os.listdir(out):
        if name.startswith(".catalog.csv."):  # an export cut short
            _remove_quietly(os.path.join(out, name))
    return staging, token


def _plan(entries, previous, src, out):
    """(rows decided by the walk, jobs to run) from the walk's entries."""
    decided, jobs, claimed = [], [], {}
    host = socket.gethostname()
    for entry in entries:
        old = previous.get(entry.source)
        old_outputs = old["outputs"] if old and old["status"] != SKIPPED else []
        if entry.status is None:
            top = _split(entry.output)[0]
            clash = claimed.get(entry.output)
            if top in RESERVED:
                entry.status, entry.reason = FAILED, f"its output '{shown(entry.output)}' would take a name of the catalog"
            elif clash is not None:
                entry.status, entry.reason = FAILED, f"its output '{shown(entry.output)}' is also that of '{shown(clash)}'"
            else:
                claimed[entry.output] = entry.source
                record = old if old and old["status"] in (CONVERTED, UP_TO_DATE) and old["sha256"] else None
                jobs.append(Job(src, out, entry.source, entry.kind, entry.output, record, old_outputs))
                continue
        decided.append({"source": entry.source, "kind": entry.kind, "status": entry.status,
                        "reason": entry.reason, "host": host, "seconds": None, "size": None, "sha256": None,
                        "outputs": old_outputs if entry.status == FAILED else []})
    return decided, jobs


def _batch_size(jobs, workers):
    """Sources per task: enough to make the cost of a task small beside its
    conversions, few enough that every worker gets many tasks."""
    return max(1, min(16, jobs // (max(workers, 1) * 16)))


def _batches(jobs, size):
    return [jobs[i:i + size] for i in range(0, len(jobs), size)]


class Progress:
    """A bar on a terminal (tqdm), otherwise a count line now and then."""

    def __init__(self, total, show):
        self.total, self.done, self.last = total, 0, time.monotonic()
        self.bar = None
        if show and sys.stderr.isatty():
            try:
                from tqdm import tqdm
                tqdm.monitor_interval = 0  # no thread of its own: worker processes are forked later
                self.bar = tqdm(total=total, unit="file", file=sys.stderr)
            except ImportError:
                pass
        self.show = show

    def step(self, count):
        self.done += count
        if self.bar is not None:
            self.bar.update(count)
        elif self.show and (time.monotonic() - self.last >= 1 or self.done == self.total):
            self.last = time.monotonic()
            print(f"{self.done}/{self.total} sources done", file=sys.stderr, flush=True)

    def close(self):
        if self.bar is not None:
            self.bar.close()


def convert(src_dir, out_dir, jobs=None, scheduler=None, scheduler_file=None, progress=False):
    """Converts every source under src_dir into out_dir (see the module's
    text); a Summary. jobs: local worker processes (default: one per
    processor); scheduler: the address of a Dask scheduler instead, or
    scheduler_file: the file where the scheduler wrote it.
    Raises ArchiveError for a problem that stops the run before it starts."""
    src, out = prepare(os.fspath(src_dir), os.fspath(out_dir))
    lock = _lock(out)
    summary = Summary()
    catalog = staging = None
    published = []  # the outputs of this run's conversions
    # Tasks of a Dask cluster that a stop left running may still write into
    # the staging folder: it is then left for the next run to empty.
    stragglers = False

    global _stopping
    _stopping = Stopping()
    try:
        _stopping.install()
        try:
            catalog = Catalog(out)
            staging, token = _fresh_staging(out)
            out_folder = os.stat(out)
            entries = list(walk(src, (out_folder.st_dev, out_folder.st_ino)))
            decided, work = _plan(entries, catalog.rows(), src, out)
            catalog.keep_only([e.source for e in entries])
            catalog.write(decided)
            for row in decided:
                _count(summary, row)
            bar = Progress(len(work), progress)

            def dispatched(batch):
                with _stopping.held_back():
                    catalog.write([_lost_row(job, UNFINISHED) for job in batch])

            def arrived(rows):
                with _stopping.held_back():
                    catalog.write(rows)
                    for row in rows:
                        _count(summary, row)
                        if row["status"] == CONVERTED:
                            published.extend(row["outputs"])
                bar.step(len(rows))

            try:
                if scheduler or scheduler_file:
                    client = connect(scheduler, scheduler_file)
                    try:
                        threads = check_workers(client, out, token)
                        stragglers = True
                        run_dask(client, _batches(work, _batch_size(len(work), threads)), dispatched, arrived,
                                 threads)
                        stragglers = False
                    finally:
                        client.close()
                else:
                    workers = jobs or os.cpu_count() or 1
                    run_local(_batches(work, _batch_size(len(work), workers)), workers, dispatched, arrived)
            finally:
                bar.close()
        except Stop as stopped:
            summary.interrupted = str(stopped)
            for row in catalog.rows().values() if catalog else ():
                if row["status"] == FAILED and row["reason"] == UNFINISHED:
                    summary.failed.append((row["source"], UNFINISHED))
        finally:
            if staging and not stragglers:
                shutil.rmtree(staging, ignore_errors=True)
            sync_folders(out, published)
            if catalog is not None:
                catalog.export_csv()
                catalog.close()
    finally:
        _stopping.restore()
        os.close(lock)
    summary.failed.sort(key=lambda f: os.fsencode(f[0]))
    return summary


def _count(summary, row):
    status = row["status"]
    if status == CONVERTED:
        summary.converted += 1
        summary.outputs += len(row["outputs"])
    elif status == UP_TO_DATE:
        summary.up_to_date += 1
    elif status == SKIPPED:
        summary.skipped += 1
    elif row["reason"] != UNFINISHED:
        summary.failed.append((row["source"], row["reason"]))


# ---------------------------------------------------------------------------
# The command.

def _parser():
    parser = argparse.ArgumentParser(
        prog=PROGRAM, description="Converts every trace and register file under SRC into a mirror tree of "
                                  "NQX files under OUT, with a catalog of every source file in "
                                  "OUT/catalog.sqlite and OUT/catalog.csv.")
    parser.add_argument("src", metavar="SRC", help="the folder of the sources")
    parser.add_argument("out", metavar="OUT", help="the folder of the NQX files and the catalog (made when missing)")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("-j", "--jobs", type=int, metavar="N",
                       help="local worker processes (default: one per processor)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="convert on the workers of this Dask scheduler (tcp://host:8786)")
    where.add_argument("--scheduler-file", metavar="FILE",
                       help="convert on the workers of the Dask scheduler that wrote FILE")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress display")
    parser.add_argument("--version", action="version", version=f"{PROGRAM} {nqx.__version__}")
    return parser


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    if args.jobs is not None and args.jobs < 1:
        parser.error("-j needs at least 1")
    try:
        summary = convert(args.src, args.out, jobs=args.jobs, scheduler=args.scheduler,
                          scheduler_file=args.scheduler_file, progress=not args.quiet)
    except ArchiveError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 1
    print(summary.line())
    for source, reason in summary.failed:
        print(f"  {shown(os.path.join(args.src, source))}: {reason}")
    sys.stdout.flush()
    if summary.interrupted:
        print(f"{PROGRAM}: Interrupted by {summary.interrupted}; run it again to finish", file=sys.stderr)
        signum = getattr(signal, summary.interrupted)
        signal.signal(signum, signal.SIG_DFL)
        os.kill(os.getpid(), signum)
    return 1 if summary.failed else 0


if __name__ == "__main__":
    # Run as python3 -m nqx.archive: the work goes to workers by the name
    # nqx.archive, which they import, not by this __main__.
    from nqx.archive import main as archive_main
    sys.exit(archive_main())
