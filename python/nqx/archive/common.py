"""The archive's names, statuses and catalog columns, the errors that cross
modules, and how names and system errors are shown to people."""

import os

PROGRAM = "nqx-archive"
TRACE, REGISTER, OTHER = "trace", "register", "other"
CONVERTED, UP_TO_DATE, FAILED, SKIPPED = "converted", "up to date", "failed", "skipped"
CATALOG, CATALOG_CSV = "catalog.sqlite", "catalog.csv"
# Where the workers write before an output takes its name: a folder of OUT,
# so that every rename stays on one file system. Emptied at the start of a run.
STAGING = ".nqx-archive-staging"
# The index page, and the folder of the pages it shows (one file per output).
INDEX, PAGES = "index.html", ".nqx-index"
# Names at the top of OUT that belong to the catalog, the index and the staging folder.
RESERVED = {CATALOG, CATALOG + "-wal", CATALOG + "-shm", CATALOG + "-journal", CATALOG_CSV, STAGING, INDEX, PAGES}
COLUMNS = ("source", "kind", "status", "reason", "outputs", "host", "seconds", "size", "sha256",
           "mtime_ns", "ctime_ns", "inode", "output_stats", "points", "client_host")
# The columns of catalogs that the first version wrote; the others are added to them.
FIRST_COLUMNS = COLUMNS[:9]
# The run ends before these rows' conversions do unless their results arrive.
UNFINISHED = "the run ended before its conversion did"


class ArchiveError(Exception):
    """A problem that stops the whole run (one line of text)."""


class Refused(Exception):
    """A source that cannot be converted, with the reason as its text."""


def shown(name):
    """A name as people see it: control bytes and bytes that are not UTF-8
    as \\xNN, as the converters show them, so that a name stays on its line."""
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
