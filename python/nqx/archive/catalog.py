"""The catalog: OUT/catalog.sqlite, one row per source file, written by the
client alone; OUT/catalog.csv, the same table for spreadsheets."""

import contextlib
import csv
import errno
import json
import os
import pathlib
import sqlite3

from nqx._nqx import spreadsheet_text

from .common import CATALOG, CATALOG_CSV, COLUMNS, ArchiveError, os_reason, shown
from .index import ENTRY
from .publishing import remove_quietly, sync_folder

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


def _db_outputs(outputs):
    text = json.dumps(outputs, ensure_ascii=False)
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        return json.dumps(outputs)  # bytes that are not UTF-8 as \udcNN escapes


_TABLE = """CREATE TABLE catalog (
    source PRIMARY KEY,    -- relative to the source folder; a blob when not UTF-8
    kind TEXT NOT NULL,    -- trace, register, other
    status TEXT NOT NULL,  -- converted, up to date, failed, skipped
    reason TEXT,           -- why it failed or was skipped
    outputs TEXT NOT NULL, -- JSON list of paths relative to the output folder
    host TEXT,             -- where it was converted or checked
    seconds REAL,          -- how long that took
    size INTEGER,          -- bytes of the source converted
    sha256 TEXT,           -- SHA-256 of the source converted, in hex
    entry TEXT)            -- JSON: the index page's entry of the source"""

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

    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.path = os.path.join(out_dir, CATALOG)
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
            self.db.execute(_TABLE.replace("CREATE TABLE", "CREATE TABLE IF NOT EXISTS", 1))
            # A catalog of a run before the index: the column added, empty.
            if ENTRY not in [c[1] for c in self.db.execute("PRAGMA table_info(catalog)")]:
                self.db.execute(f"ALTER TABLE catalog ADD COLUMN {ENTRY} TEXT")
        except (sqlite3.Error, OSError) as error:
            raise ArchiveError(f"Catalog '{shown(self.path)}' cannot be used: {_reason(error)}")

    def _failed(self, error):
        """The run-stopping error of a failed catalog write (a full disk)."""
        return ArchiveError(f"Catalog write of '{shown(self.path)}' failed: {_reason(error)}")

    def rows(self):
        """{source: row dict} of every row."""
        found = {}
        for values in self.db.execute(f"SELECT {', '.join(_STORED)} FROM catalog"):
            row = dict(zip(_STORED, values))
            row["source"] = _py_name(row["source"])
            row["outputs"] = json.loads(row["outputs"])
            row[ENTRY] = _py_entry(row[ENTRY])
            found[row["source"]] = row
        return found

    def write(self, rows):
        """Writes rows (dicts of COLUMNS, and the index's entry) in one transaction."""
        values = [tuple(_db_name(row["source"]) if c == "source" else _db_outputs(row["outputs"])
                        if c == "outputs" else _db_entry(row.get(ENTRY)) if c == ENTRY else row.get(c)
                        for c in _STORED) for row in rows]
        try:
            with self._transaction():
                self.db.executemany(f"INSERT OR REPLACE INTO catalog ({', '.join(_STORED)}) "
                                    f"VALUES ({', '.join('?' * len(_STORED))})", values)
        except sqlite3.Error as error:
            raise self._failed(error) from None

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

    def keep_only(self, sources):
        """Drops the rows of sources that are no longer in the archive."""
        try:
            with self._transaction():
                self.db.execute("CREATE TEMP TABLE IF NOT EXISTS seen (source PRIMARY KEY)")
                self.db.execute("DELETE FROM seen")
                self.db.executemany("INSERT OR IGNORE INTO seen VALUES (?)", [(_db_name(s),) for s in sources])
                self.db.execute("DELETE FROM catalog WHERE source NOT IN (SELECT source FROM seen)")
        except sqlite3.Error as error:
            raise self._failed(error) from None

    def export_csv(self):
        """Writes OUT/catalog.csv whole (a temporary file, synced, then
        renamed), for spreadsheets: see _csv_cell."""
        rows = sorted(self.rows().values(), key=lambda r: os.fsencode(r["source"]))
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
    return value


def _reason(error):
    return os_reason(error) if isinstance(error, OSError) else str(error)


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
    try:
        db = sqlite3.connect(f"{pathlib.Path(path).absolute().as_uri()}?mode={mode}", uri=True)
        try:
            rows = db.execute(f"SELECT {', '.join(COLUMNS)} FROM catalog").fetchall()
        finally:
            db.close()
    except sqlite3.Error as error:
        raise ArchiveError(f"Catalog '{shown(path)}' cannot be read: {error}") from None
    frame = pandas.DataFrame(
        [(_py_name(r[0]), *r[1:4], json.loads(r[4]), *r[5:]) for r in rows], columns=list(COLUMNS))
    frame["size"] = frame["size"].astype("Int64")
    frame["seconds"] = frame["seconds"].astype("float64")
    frame = frame.sort_values("source", key=lambda s: s.map(os.fsencode)).reset_index(drop=True)
    return frame
