"""The catalog: OUT/catalog.sqlite, one row per source file, written by the
client alone; OUT/catalog.csv, the same table for spreadsheets."""

import array
import contextlib
import csv
import errno
import functools
import json
import os
import pathlib
import re
import socket
import sqlite3
import stat
import time

from nqx._nqx import __version__ as nqx_version
from nqx._nqx import spreadsheet_text, system_error_text

from .common import CATALOG, CATALOG_CSV, COLUMNS, FIRST_COLUMNS, PROGRAM, ArchiveError, os_reason, shown
from .index import ENTRY
from .publishing import remove_quietly, sync_folder
from .records import PLAN_COLUMNS, json_text, parse_row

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
# Beside the table, what tells whether catalog.csv and the index page still
# show it: a count of the changes to its rows, kept by triggers whoever
# writes them (this program, an earlier version, a person with sqlite3), and
# the stamp of each of those files as last written: [the count then, the
# form of the file, its size, mtime_ns, ctime_ns and inode].
_BOOKKEEPING = {
    "changes": "CREATE TABLE changes (count INTEGER NOT NULL)",
    "exports": "CREATE TABLE exports (name TEXT PRIMARY KEY, stamp TEXT)",
    **{f"catalog_{done}": f"CREATE TRIGGER catalog_{done} AFTER {what} ON catalog "
                          "BEGIN UPDATE changes SET count = count + 1; END"
       for done, what in (("inserted", "INSERT"), ("updated", "UPDATE"), ("deleted", "DELETE"))},
}
# Rows are committed in transactions of at most this many rows, at least this often (seconds).
_BATCH_ROWS, _BATCH_SECONDS = 2000, 1.0
_JSON_COLUMNS = ("outputs", "output_stats", "points")
# Sources looked up in one query, the query's places padded to one of these
# counts (so that SQLite keeps a few prepared statements, not one per count).
_LOOKUP_SIZES = (8, 64, 512)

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


def _db_entry(made):
    return None if made is None else json.dumps(made, ensure_ascii=True, allow_nan=False)


def entry_of(text):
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
        # The rows at the start, and the rowids of those the walk saw (see drop_unseen).
        self.rows_at_start, self.last_rowid = 0, 0
        self.seen_rowids = array.array("q")
        if read_only:
            self._open_read_only()
            self._lookups = self._lookup_statements()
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
            # Pages kept in memory (at most 16 MiB, whatever the archive): a rerun's
            # lookups and updates then read each page of a large catalog once.
            self.db.execute("PRAGMA cache_size=-16384")
            # A catalog that an earlier version made without its table, or emptied.
            self.db.execute(_TABLE)
            self._upgrade()
            self._keep_books()
            self.rows_at_start, last = self.db.execute("SELECT count(*), max(rowid) FROM catalog").fetchone()
            self.last_rowid = last or 0
        except (sqlite3.Error, OSError) as error:
            raise ArchiveError(f"Catalog '{shown(self.path)}' cannot be used: {_reason(error)}")
        self._lookups = self._lookup_statements()
        self.pending, self.pending_unchanged, self.flushed = [], [], time.monotonic()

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
            self._check_shape(self.columns)
        except sqlite3.Error as error:
            raise ArchiveError(f"Catalog '{shown(path)}' cannot be used: {error}")

    def _check_shape(self, columns):
        """Refuses a table that is not one that this or an earlier version
        made: its rows cannot be trusted."""
        if not set(FIRST_COLUMNS) <= set(columns) <= set(_STORED) or not self._has_rowids():
            raise ArchiveError(f"The catalog '{shown(os.path.join(self.out_dir, CATALOG))}' is not one that "
                               f"{PROGRAM} writes (its table has other columns): not trusting it; move it away "
                               "to convert every source again")

    def _has_rowids(self):
        try:
            self.db.execute("SELECT rowid FROM catalog LIMIT 1").fetchall()
            return True
        except sqlite3.OperationalError:  # a table made WITHOUT ROWID
            return False

    def _upgrade(self):
        """Adds the columns of this version to a catalog of an earlier one."""
        columns = tuple(info[1] for info in self.db.execute("PRAGMA table_info(catalog)"))
        self._check_shape(columns)
        missing = [c for c in _STORED if c not in columns]
        if missing:
            with self._transaction():
                for column in missing:
                    self.db.execute(f"ALTER TABLE catalog ADD COLUMN {column} {_ADDED[column]}")

    def _keep_books(self):
        """Makes the count of changes and its triggers where they are
        missing; then no file written before can be known to show the
        catalog, and each is written again."""
        present = {name for (name,) in self.db.execute("SELECT name FROM sqlite_master")}
        missing = [name for name in _BOOKKEEPING if name not in present]
        if not missing and self.db.execute("SELECT count(*) FROM changes").fetchone()[0] == 1:
            return
        with self._transaction():
            for name in missing:
                self.db.execute(_BOOKKEEPING[name])
            self.db.execute("DELETE FROM exports")
            self.db.execute("DELETE FROM changes")
            self.db.execute("INSERT INTO changes VALUES (0)")

    def _lookup_statements(self):
        """The queries of rows_of: of a folder's range, and by name for each
        count of places (columns that an earlier version's catalog lacks
        read as NULL)."""
        present = set(self.columns) | {"rowid"}
        select = ", ".join(c if c in present else "NULL" for c in PLAN_COLUMNS)
        # A folder's rows: the text names from 'folder/' up to 'folder0' ('/' + 1).
        return {"folder": f"SELECT {select} FROM catalog WHERE source >= ? AND source < ? LIMIT ?",
                **{size: f"SELECT {select} FROM catalog WHERE source IN ({', '.join('?' * size)})"
                   for size in _LOOKUP_SIZES}}

    def rows_of(self, sources):
        """{source: the values of its row in PLAN_COLUMNS} of the sources
        (the walk's, each once) that have a row; noted as seen by the walk."""
        if self.db is None:
            return {}
        found = self._rows_in_folder(sources)
        if found is None:
            found = self._rows_by_name(sources)
        if not self.read_only:
            self.seen_rowids.extend(values[0] for values in found.values())
        return found

    def _rows_in_folder(self, sources):
        """rows_of the sources of one folder (but the top one) read as one
        range of the catalog's index: the rows of every name in the folder,
        of those the walk found the ones it keeps; None where that is not
        the quicker way (a name that is not UTF-8, or many more rows in the
        range than sources: the folder's subfolders are large)."""
        folder = sources[0].rpartition("/")[0] if sources else ""
        if not folder:
            return None
        limit = 2 * len(sources) + 64
        try:
            rows = self.db.execute(self._lookups["folder"], (folder + "/", folder + "0", limit)).fetchall()
        except UnicodeEncodeError:
            return None
        except sqlite3.Error as error:
            raise ArchiveError(f"Catalog '{shown(self.path)}' cannot be read: {error}") from None
        if len(rows) >= limit:
            return None
        walked = set(sources)
        found = {values[1]: values for values in rows if values[1] in walked}
        if len(found) < len(sources) and any(isinstance(_db_name(s), bytes) for s in walked.difference(found)):
            return None  # a name that is not UTF-8, whose row SQLite holds as bytes
        return found

    def _rows_by_name(self, sources):
        found = {}
        largest = _LOOKUP_SIZES[-1]
        for start in range(0, len(sources), largest):
            names = sources[start:start + largest]
            size = next(size for size in _LOOKUP_SIZES if size >= len(names))
            names += [None] * (size - len(names))  # NULL is in no IN list
            try:
                try:
                    rows = self.db.execute(self._lookups[size], names).fetchall()
                except UnicodeEncodeError:  # a name that is not UTF-8: SQLite holds its bytes
                    rows = self.db.execute(self._lookups[size], [_db_name(s) if s else s for s in names]).fetchall()
            except sqlite3.Error as error:
                raise ArchiveError(f"Catalog '{shown(self.path)}' cannot be read: {error}") from None
            for values in rows:
                source = values[1]
                found[source if type(source) is str else _py_name(source)] = values
        return found

    def row(self, values):
        """The trusted row (a dict, outputs and records parsed) of values as
        rows_of gives them, or None when it cannot be trusted (counted,
        never used)."""
        row = dict.fromkeys(_STORED)
        row.update(zip(PLAN_COLUMNS[1:], values[1:]))
        row[ENTRY] = entry_of(row[ENTRY])
        row["source"] = _py_name(row["source"])
        row, problem = parse_row(row)
        if problem:
            self.untrusted += 1
            if self.first_untrusted is None:
                self.first_untrusted = (_py_name(values[1]), problem)
        return row

    def rows(self):
        """Every row (a dict, outputs and the index's entry parsed) in the
        order of the sources' bytes."""
        for values in self.db.execute(f"SELECT {', '.join(_STORED)} FROM catalog ORDER BY CAST(source AS BLOB)"):
            row = dict(zip(_STORED, values))
            row["source"] = _py_name(row["source"])
            row[ENTRY] = entry_of(row[ENTRY])
            try:
                row["outputs"] = json.loads(row["outputs"])
            except (TypeError, ValueError):
                pass  # shown as it stands
            yield row

    def add(self, row, values=None):
        """Writes a row (a dict of COLUMNS) with others, in one transaction
        now and then; not when values (the row's as rows_of gave them) hold
        it already."""
        if values is not None and self._stored(row) == values[1:len(PLAN_COLUMNS) - 1] and row.get(ENTRY) is None \
                and values[-1] is None:
            return
        self.pending.append(row)
        self._flush_now_and_then()

    def _stored(self, row):
        """The values of PLAN_COLUMNS (but rowid and entry) as a row is stored."""
        return tuple(_db_name(row["source"]) if c == "source" else self.client_host if c == "client_host"
                     else json_text(row.get(c)) if c in _JSON_COLUMNS else row.get(c) for c in PLAN_COLUMNS[1:-1])

    def confirmed(self, rowid, status, reason, seconds, host):
        """Notes that the quick check confirmed the row (by its rowid) on host,
        in seconds: only its status, reason, host and time change."""
        if not self.read_only:
            self.pending_unchanged.append((status, reason, host, seconds, self.client_host, rowid))
            self._flush_now_and_then()

    def _flush_now_and_then(self):
        if (len(self.pending) + len(self.pending_unchanged) >= _BATCH_ROWS
                or time.monotonic() - self.flushed >= _BATCH_SECONDS):
            self.flush()

    def flush(self):
        """Commits the rows added and confirmed so far."""
        rows, unchanged = self.pending, self.pending_unchanged
        self.pending, self.pending_unchanged, self.flushed = [], [], time.monotonic()
        if rows or unchanged:
            try:
                with self._transaction():
                    self._insert(rows)
                    self.db.executemany("UPDATE catalog SET status = ?, reason = ?, host = ?, seconds = ?, "
                                        "client_host = ? WHERE rowid = ?", unchanged)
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
        """Inserts the rows, or updates the row of the same source in place
        (its rowid kept: see drop_unseen)."""
        if not rows:
            return
        values = [tuple(_db_name(row["source"]) if c == "source" else self.client_host if c == "client_host"
                        else json_text(row.get(c)) if c in _JSON_COLUMNS else _db_entry(row.get(ENTRY))
                        if c == ENTRY else row.get(c) for c in _STORED)
                  for row in rows]
        self.db.executemany(_UPSERT, values)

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
        rows of what they leave out stay as they are). Rows keep their rowid
        when written again, and a new row's is above every earlier one: the
        rows that were there at the start and were not seen are the rows to
        drop, and when the walk saw as many as there were, there is none."""
        self.flush()
        if len(self.seen_rowids) == self.rows_at_start:
            return
        seen = iter(sorted(self.seen_rowids))
        next_seen = next(seen, None)
        gone = []
        try:
            for rowid, source in self.db.execute("SELECT rowid, source FROM catalog WHERE rowid <= ? "
                                                 "ORDER BY rowid", (self.last_rowid,)):
                while next_seen is not None and next_seen < rowid:
                    next_seen = next(seen, None)
                if rowid != next_seen and (not filters or filters.takes_with_folders(_py_name(source))):
                    gone.append((rowid,))
            with self._transaction():
                self.db.executemany("DELETE FROM catalog WHERE rowid = ?", gone)
        except sqlite3.Error as error:
            raise self._failed(error) from None

    def _stamp_of(self, name, form):
        """The stamp OUT/name has when it shows the catalog as it is now."""
        try:
            info = os.lstat(os.path.join(self.out_dir, name))
        except OSError:
            return None
        if not stat.S_ISREG(info.st_mode):
            return None
        changes = self.db.execute("SELECT count FROM changes").fetchone()[0]
        return [changes, form, info.st_size, info.st_mtime_ns, info.st_ctime_ns, info.st_ino]

    def shows_the_catalog(self, name, form):
        """True when OUT/name (catalog.csv, the index page) was written in
        this form from the catalog as it is now, and is as it was written
        (its size, times and inode): there is nothing to write."""
        found = self.db.execute("SELECT stamp FROM exports WHERE name = ?", (name,)).fetchone()
        stamp = self._stamp_of(name, form)
        return found is not None and stamp is not None and found[0] == json.dumps(stamp)

    def written(self, name, form):
        """Notes that OUT/name was just written in this form from the catalog as it is."""
        stamp = self._stamp_of(name, form)
        try:
            with self._transaction():
                self.db.execute("INSERT OR REPLACE INTO exports VALUES (?, ?)",
                                (name, json.dumps(stamp) if stamp else None))
        except sqlite3.Error as error:
            raise self._failed(error) from None

    def export_csv(self, force=False):
        """Writes OUT/catalog.csv whole (a temporary file, synced, then
        renamed), for spreadsheets (see _CELLS), unless it shows the catalog
        as it is already (force: written all the same). True when written
        (OUT is then synced after its rename)."""
        if not force and self.shows_the_catalog(CATALOG_CSV, _CSV_FORM):
            return False
        rows = self.db.execute(f"SELECT {', '.join(COLUMNS)} FROM catalog ORDER BY CAST(source AS BLOB)")
        texts = [(i, _CELLS[c]) for i, c in enumerate(COLUMNS) if c in _CELLS]  # numbers and NULL as they are
        temporary = _temporary_name(self.out_dir, CATALOG_CSV)
        fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o666)
        try:
            with open(fd, "w", encoding="utf-8", newline="") as f:
                writer = csv.writer(f)
                writer.writerow(COLUMNS)
                for values in rows:
                    values = list(values)
                    for i, cell in texts:
                        values[i] = cell(values[i])
                    writer.writerow(values)
                f.flush()
                os.fsync(f.fileno())
            os.rename(temporary, os.path.join(self.out_dir, CATALOG_CSV))
        except BaseException:
            remove_quietly(temporary)
            raise
        sync_folder(self.out_dir)
        self.written(CATALOG_CSV, _CSV_FORM)
        return True

    def close(self):
        if self.db is not None:
            self.db.close()


_UPSERT = (f"INSERT INTO catalog ({', '.join(_STORED)}) VALUES ({', '.join('?' * len(_STORED))}) "
           f"ON CONFLICT(source) DO UPDATE SET {', '.join(f'{c} = excluded.{c}' for c in _STORED[1:])}")

# The form of catalog.csv that this version writes.
_CSV_FORM = f"csv {nqx_version}"
def _cells_as_they_stand():
    """A pattern of the texts that catalog.csv holds as they stand, asked of
    the C++ rules once (a text of ASCII characters that messages show as
    themselves, starting with none that makes a spreadsheet take it for a
    formula), so that most cells need not go to them one by one."""
    ascii_characters = [chr(code) for code in range(128)]
    as_themselves = "".join(re.escape(c) for c in ascii_characters if shown(c) == c)
    safe_starts = "".join(re.escape(c) for c in ascii_characters if shown(c) == c and spreadsheet_text(c) == c)
    in_json = "".join(re.escape(c) for c in ascii_characters if shown(c) == c and c not in '"\\')
    name = f'"[{in_json}]*"'
    return (re.compile(f"(?:[{safe_starts}][{as_themselves}]*)?\\Z"),
            re.compile(f"\\[(?:{name}(?:, {name})*)?\\]\\Z"))


# Texts, and outputs (JSON lists of names, as json_text writes them), that catalog.csv holds as they stand.
_AS_THEY_STAND, _OUTPUTS_AS_THEY_STAND = _cells_as_they_stand()


def _text_cell(value):
    """A text of catalog.csv: valid UTF-8 (names as messages show them, the
    exact bytes staying in SQLite), never run as a formula."""
    if value is None:
        return ""
    if isinstance(value, bytes):  # a name that is not UTF-8
        value = os.fsdecode(value)
    if not isinstance(value, str):  # a number where a text was (a row edited by hand)
        return value
    if _AS_THEY_STAND.match(value):
        return value
    return spreadsheet_text(shown(value))


# For the columns of few values (kinds, statuses, hosts, points, reasons).
_repeated_text_cell = functools.lru_cache(maxsize=1024)(_text_cell)


def _outputs_cell(text):
    """The outputs as the JSON list that SQLite holds, each name as messages show it."""
    if not isinstance(text, str):
        return _text_cell(text)
    if _OUTPUTS_AS_THEY_STAND.match(text):
        return text
    try:
        outputs = json.loads(text)
    except (TypeError, ValueError):
        outputs = None
    if not isinstance(outputs, list) or not all(isinstance(output, str) for output in outputs):
        return _text_cell(text)  # not a list of names: as it stands
    return json.dumps([shown(output) for output in outputs], ensure_ascii=False)


# How the values of the columns of texts go into catalog.csv (the rest, numbers, go as they are).
_CELLS = {"source": _text_cell, "kind": _repeated_text_cell, "status": _repeated_text_cell,
          "reason": _repeated_text_cell, "outputs": _outputs_cell, "host": _repeated_text_cell, "sha256": _text_cell,
          "output_stats": _text_cell, "points": _repeated_text_cell, "client_host": _repeated_text_cell}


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
