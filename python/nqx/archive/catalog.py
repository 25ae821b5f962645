"""The catalog: OUT/catalog.sqlite, one row per source file, written by the
client alone; OUT/catalog.csv, the same table for spreadsheets."""

import contextlib
import csv
import errno
import json
import os
import pathlib
import socket
import sqlite3
import time

from nqx._nqx import spreadsheet_text, system_error_text

from .common import CATALOG, CATALOG_CSV, COLUMNS, FIRST_COLUMNS, PROGRAM, ArchiveError, os_reason, shown
from .index import ENTRY
from .publishing import remove_quietly, sync_folder
from .records import parse_row

# The table, and the types of the columns added to the first version's.
_TABLE = """CREATE TABLE IF NOT EXISTS catalog (
    source PRIMARY KEY,    -- relative to the source folder; a blob when not UTF-8
    kind TEXT NOT NULL,    -- trace, register, other
    status TEXT NOT NULL,  -- converted, up to date, failed, skipped
    reason TEXT,           -- why it failed or was skipped
    outputs TEXT NOT NULL, -- JSON list of paths relative to the output folder
    host TEXT,             -- where it was converted or checked
    seconds REAL,          -- how long that took
    size INTEGER,          -- bytes of the source converted
    sha256 TEXT,           -- SHA-256 of the source converted, in hex
    mtime_ns INTEGER,      -- the source's modification time, ns, when it was converted or checked
    ctime_ns INTEGER,      -- its change time, ns
    inode INTEGER,         -- its inode number
    output_stats TEXT,     -- JSON list of each output's [size, mtime_ns, ctime_ns, inode]
    points TEXT,           -- a register file's JSON [[point, direction] of channel 0, of channel 1]
    client_host TEXT,      -- the host of the run's client
    entry TEXT)            -- JSON: the index page's entry of the source"""
_ADDED = {"mtime_ns": "INTEGER", "ctime_ns": "INTEGER", "inode": "INTEGER", "output_stats": "TEXT",
          "points": "TEXT", "client_host": "TEXT", "entry": "TEXT"}
# Rows are committed in transactions of at most this many rows, at least this often (seconds).
_BATCH_ROWS, _BATCH_SECONDS = 2000, 1.0
_JSON_COLUMNS = ("outputs", "output_stats", "points")

def _temporary_name(out_dir, name):
    return os.path.join(out_dir, f".{name}.{os.getpid()}.{os.urandom(4).hex()}")


def _create(out_dir):
    """Makes OUT/catalog.sqlite with its table in one step: built under a
    temporary name, synced and renamed, so that a run stopped or killed at any
    moment leaves either no catalog or one with its table."""
    temporary = _temporary_name(out_dir, CATALOG)
    try:
        db = sqlite3.connect(temporary, isolation_level=None)
        try:
            db.execute(_TABLE)
            db.execute("PRAGMA journal_mode=WAL")
        finally:
            db.close()
        fd = os.open(temporary, os.O_RDONLY | os.O_CLOEXEC)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
        os.rename(temporary, os.path.join(out_dir, CATALOG))
        sync_folder(out_dir)
    finally:
        for leftover in (temporary, temporary + "-journal", temporary + "-wal", temporary + "-shm"):
            remove_quietly(leftover)


# Beside COLUMNS, kept in SQLite alone: the index page's entry of a source
# (its facts, thumbnail and page files, as JSON), made when it was converted.
_STORED = COLUMNS + (ENTRY,)


def _db_name(name):
    """A name as SQLite keeps it: text, or its bytes when they are not UTF-8."""
    try:
        name.encode("utf-8")
        return name
    except UnicodeEncodeError:
        return os.fsencode(name)


def _py_name(value):
    return os.fsdecode(value) if isinstance(value, bytes) else value


def _db_json(value):
    """A list as the catalog keeps it: JSON text; None stays None."""
    if value is None:
        return None
    text = json.dumps(value, ensure_ascii=False)
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        return json.dumps(value)  # bytes that are not UTF-8 as \udcNN escapes


def _db_entry(made):
    return None if made is None else json.dumps(made, ensure_ascii=True, allow_nan=False)


def _py_entry(text):
    """An entry as the index takes it; one it cannot read is made again."""
    try:
        made = json.loads(text) if text else None
    except (TypeError, ValueError):
        return None
    return made if isinstance(made, dict) else None


class Catalog:
    """The catalog of one output folder, written by the client alone."""

    def __init__(self, out_dir, read_only=False):
        """read_only: for a look that changes nothing (a dry run), the
        catalog as it stands (none when there is no file)."""
        self.out_dir = out_dir
        self.path = os.path.join(out_dir, CATALOG)
        self.read_only = read_only
        self.columns = _STORED
        self.client_host = socket.gethostname()
        self.untrusted, self.first_untrusted = 0, None   # rows not trusted, and (source, why) of the first
        if read_only:
            self._open_read_only()
            return
        for name in (CATALOG, CATALOG + "-wal", CATALOG + "-shm"):
            path = os.path.join(out_dir, name)
            if os.path.islink(path):
                raise ArchiveError(f"'{shown(path)}' is a symbolic link: not writing through it")
        try:
            if not os.path.lexists(self.path):
                _create(out_dir)
            self.db = sqlite3.connect(self.path, isolation_level=None)
            self.db.execute("PRAGMA journal_mode=WAL")
            self.db.execute("PRAGMA synchronous=NORMAL")
            # A catalog that an earlier version made without its table, or emptied.
            self.db.execute(_TABLE)
            self._upgrade()
            self.db.execute("CREATE TEMP TABLE IF NOT EXISTS seen (source PRIMARY KEY)")
            self.db.execute("DELETE FROM seen")
        except (sqlite3.Error, OSError) as error:
            raise ArchiveError(f"Catalog '{shown(self.path)}' cannot be used: {_reason(error)}")
        self.pending, self.pending_seen, self.pending_unchanged, self.flushed = [], [], [], time.monotonic()

    def _failed(self, error):
        """The run-stopping error of a failed catalog write (a full disk)."""
        return ArchiveError(f"Catalog write of '{shown(self.path)}' failed: {_reason(error, self.path)}")

    def _open_read_only(self):
        path = os.path.join(self.out_dir, CATALOG)
        self.db = None
        if not os.path.isfile(path):
            return
        try:
            # A catalog without a write-ahead log (no run under way) is read
            # as it stands, so that not even SQLite's shared-memory file is made.
            still = "&immutable=1" if not os.path.exists(path + "-wal") else ""
            self.db = sqlite3.connect(f"{pathlib.Path(path).absolute().as_uri()}?mode=ro{still}", uri=True)
            self.columns = tuple(info[1] for info in self.db.execute("PRAGMA table_info(catalog)"))
        except sqlite3.Error as error:
            raise ArchiveError(f"Catalog '{shown(path)}' cannot be used: {error}")
        self._check_shape(self.columns)

    def _check_shape(self, columns):
        """Refuses a table that is not one that this or an earlier version
        made: its rows cannot be trusted."""
        if not set(FIRST_COLUMNS) <= set(columns) <= set(_STORED):
            raise ArchiveError(f"The catalog '{shown(os.path.join(self.out_dir, CATALOG))}' is not one that "
                               f"{PROGRAM} writes (its table has other columns): not trusting it; move it away "
                               "to convert every source again")

    def _upgrade(self):
        """Adds the columns of this version to a catalog of an earlier one."""
        columns = tuple(info[1] for info in self.db.execute("PRAGMA table_info(catalog)"))
        self._check_shape(columns)
        missing = [c for c in _STORED if c not in columns]
        if missing:
            with self._transaction():
                for column in missing:
                    self.db.execute(f"ALTER TABLE catalog ADD COLUMN {column} {_ADDED[column]}")

    def lookup(self, source):
        """The trusted row of source (outputs and records parsed), or None: no
        row, or one that cannot be trusted (counted, never used)."""
        if self.db is None:
            return None
        values = self.db.execute(f"SELECT {', '.join(self.columns)} FROM catalog WHERE source = ?",
                                 (_db_name(source),)).fetchone()
        if values is None:
            return None
        row = dict.fromkeys(_STORED)
        row.update(zip(self.columns, values), source=source)
        row[ENTRY] = _py_entry(row[ENTRY])
        row, problem = parse_row(row)
        if problem:
            self.untrusted += 1
            if self.first_untrusted is None:
                self.first_untrusted = (source, problem)
        return row

    def rows(self):
        """Every row (a dict, outputs and the index's entry parsed) in the
        order of the sources' bytes."""
        for values in self.db.execute(f"SELECT {', '.join(_STORED)} FROM catalog ORDER BY CAST(source AS BLOB)"):
            row = dict(zip(_STORED, values))
            row["source"] = _py_name(row["source"])
            row[ENTRY] = _py_entry(row[ENTRY])
            try:
                row["outputs"] = json.loads(row["outputs"])
            except (TypeError, ValueError):
                pass  # shown as it stands
            yield row

    def add(self, row):
        """Writes a row (a dict of COLUMNS) with others, in one transaction
        now and then. A row marked "unchanged" (the quick check's: only its
        status, host and time differ from the row it has) is updated in place."""
        if row.get("unchanged"):
            self.pending_unchanged.append((row["status"], row["host"], row["seconds"], self.client_host,
                                           _db_name(row["source"])))
        else:
            self.pending.append(row)
        if (len(self.pending) + len(self.pending_unchanged) >= _BATCH_ROWS
                or time.monotonic() - self.flushed >= _BATCH_SECONDS):
            self.flush()

    def seen(self, source):
        """Notes that source is in the archive (drop_unseen keeps its row)."""
        if self.read_only:
            return
        self.pending_seen.append(source)
        if len(self.pending_seen) >= _BATCH_ROWS:
            self.flush()

    def flush(self):
        """Commits the rows added and the sources seen so far."""
        rows, seen, unchanged = self.pending, self.pending_seen, self.pending_unchanged
        self.pending, self.pending_seen, self.pending_unchanged, self.flushed = [], [], [], time.monotonic()
        if rows or seen or unchanged:
            try:
                with self._transaction():
                    self._insert(rows)
                    self.db.executemany("UPDATE catalog SET status = ?, reason = NULL, host = ?, seconds = ?, "
                                        "client_host = ? WHERE source = ?", unchanged)
                    self.db.executemany("INSERT OR IGNORE INTO seen VALUES (?)", [(_db_name(s),) for s in seen])
            except sqlite3.Error as error:
                raise self._failed(error) from None

    def write(self, rows):
        """Writes rows (dicts of COLUMNS) in one transaction."""
        try:
            with self._transaction():
                self._insert(rows)
        except sqlite3.Error as error:
            raise self._failed(error) from None

    def _insert(self, rows):
        values = [tuple(_db_name(row["source"]) if c == "source" else self.client_host if c == "client_host"
                        else _db_json(row.get(c)) if c in _JSON_COLUMNS else _db_entry(row.get(ENTRY))
                        if c == ENTRY else row.get(c) for c in _STORED)
                  for row in rows]
        self.db.executemany(f"INSERT OR REPLACE INTO catalog ({', '.join(_STORED)}) "
                            f"VALUES ({', '.join('?' * len(_STORED))})", values)

    @contextlib.contextmanager
    def _transaction(self):
        """One transaction, rolled back whole when anything (a signal too) cuts it short."""
        self.db.execute("BEGIN")
        try:
            yield
            self.db.execute("COMMIT")
        except BaseException:
            if self.db.in_transaction:
                try:
                    self.db.execute("ROLLBACK")
                except sqlite3.Error:
                    pass  # SQLite rolled it back itself (a full disk)
            raise

    def drop_unseen(self, filters=None):
        """Drops the rows of sources that the walk did not see: no longer in
        the archive. With filters, only of those that the filters take (the
        rows of what they leave out stay as they are)."""
        self.flush()
        try:
            with self._transaction():
                if not filters:
                    self.db.execute("DELETE FROM catalog WHERE source NOT IN (SELECT source FROM seen)")
                    return
                gone = [(source,) for (source,) in
                        self.db.execute("SELECT source FROM catalog WHERE source NOT IN (SELECT source FROM seen)")
                        if filters.takes_with_folders(_py_name(source))]
                self.db.executemany("DELETE FROM catalog WHERE source = ?", gone)
        except sqlite3.Error as error:
            raise self._failed(error) from None

    def export_csv(self):
        """Writes OUT/catalog.csv whole (a temporary file, synced, then
        renamed), for spreadsheets: see _csv_cell."""
        rows = self.rows()
        temporary = _temporary_name(self.out_dir, CATALOG_CSV)
        fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o666)
        try:
            with open(fd, "w", encoding="utf-8", newline="") as f:
                writer = csv.writer(f)
                writer.writerow(COLUMNS)
                for row in rows:
                    writer.writerow([_csv_cell(c, row[c]) for c in COLUMNS])
                f.flush()
                os.fsync(f.fileno())
            os.rename(temporary, os.path.join(self.out_dir, CATALOG_CSV))
        except BaseException:
            remove_quietly(temporary)
            raise
        sync_folder(self.out_dir)

    def close(self):
        if self.db is not None:
            self.db.close()


def _csv_cell(column, value):
    """A cell of catalog.csv: valid UTF-8 (names as messages show them, the
    exact bytes staying in SQLite), outputs as the JSON list SQLite holds,
    and no text that a spreadsheet would run as a formula."""
    if value is None:
        return ""
    if column == "outputs":
        return json.dumps([shown(output) for output in value], ensure_ascii=False)
    if isinstance(value, str):
        return spreadsheet_text(shown(value))
    if isinstance(value, list):  # output_stats, points: the JSON that SQLite holds
        return json.dumps(value)
    return value


def _reason(error, path=None):
    """The text of an error; for SQLite's "disk I/O error" or "disk is full"
    when writing path, the system's own reason where it shows: no room left on
    its file system, or the file size limit (ulimit -f) reached."""
    if isinstance(error, OSError) and error.errno:
        return os_reason(error)
    name = getattr(error, "sqlite_errorname", "") or ""
    if path and (name.startswith("SQLITE_IOERR") or name == "SQLITE_FULL"):
        import resource
        try:
            if os.statvfs(os.path.dirname(path)).f_bavail == 0:
                return system_error_text(errno.ENOSPC)
            limit = resource.getrlimit(resource.RLIMIT_FSIZE)[0]
            largest = max(os.path.getsize(p) for p in (path, path + "-wal") if os.path.exists(p))
            if limit != resource.RLIM_INFINITY and largest + (1 << 20) > limit:
                return system_error_text(errno.EFBIG)
        except (OSError, ValueError):
            pass
    return str(error)


def read_catalog(out_dir):
    """The catalog of an output folder as a pandas DataFrame, one row per
    source file, sorted by source; outputs as lists of paths relative to the
    output folder, output_stats and points as lists. A catalog of an earlier
    version has None in the columns it did not have."""
    import pandas
    path = os.path.join(os.fspath(out_dir), CATALOG)
    if not os.path.isfile(path):
        raise FileNotFoundError(errno.ENOENT, "no catalog", path)
    # Read-write where it may be, so that the last connection tidies the WAL files away.
    mode = "rw" if os.access(path, os.W_OK) and os.access(os.path.dirname(os.path.abspath(path)), os.W_OK) else "ro"
    try:
        db = sqlite3.connect(f"{pathlib.Path(path).absolute().as_uri()}?mode={mode}", uri=True)
        try:
            present = [c for c in COLUMNS if c in {info[1] for info in db.execute("PRAGMA table_info(catalog)")}]
            if not present:
                raise sqlite3.OperationalError("no such table: catalog")
            rows = db.execute(f"SELECT {', '.join(present)} FROM catalog").fetchall()
        finally:
            db.close()
    except sqlite3.Error as error:
        raise ArchiveError(f"Catalog '{shown(path)}' cannot be read: {error}") from None
    records = []
    for values in rows:
        row = dict.fromkeys(COLUMNS)
        row.update(zip(present, values))
        row["source"] = _py_name(row["source"])
        for column in _JSON_COLUMNS:
            if row[column] is not None:
                row[column] = json.loads(row[column])
        records.append(row)
    frame = pandas.DataFrame(records, columns=list(COLUMNS))
    for column in ("size", "mtime_ns", "ctime_ns", "inode"):
        frame[column] = frame[column].astype("Int64")
    frame["seconds"] = frame["seconds"].astype("float64")
    frame = frame.sort_values("source", key=lambda s: s.map(os.fsencode)).reset_index(drop=True)
    return frame
