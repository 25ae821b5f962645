"""The archive's names, statuses and catalog columns, the errors that cross
modules, and how names and system errors are shown to people (the C++ decides how a
name shows and what a message says)."""

from .. import _message as message
from .. import _shown as shown
from .. import _system_text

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
# Temporary files of the catalog (a new catalog, an export of catalog.csv):
# hidden, named after the file they become; a run removes those a killed run left.
CATALOG_TEMPORARIES = (f".{CATALOG}.", f".{CATALOG_CSV}.")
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


def os_reason(error):
    """The system's text of an OSError, without Python's decoration."""
    return _system_text(error)
