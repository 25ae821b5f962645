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
reason, outputs, host, seconds, size, sha256, and the size, times and inode
of the source and of each output), committed as results arrive;
OUT/catalog.csv is the same table, written at the end of a run that changed
it (or found the file missing or not as it was written). A source is up to
date without being read when it and its outputs are as its row records them
(the quick check), otherwise only when its row records a conversion of the
same bytes (size and SHA-256) and every output it names is there and sound;
everything else is converted again. Each output appears whole under its name
or not at all, and nothing is written through a symbolic link in OUT.

    import nqx.archive
    summary = nqx.archive.convert("archive", "nqx", jobs=8)
    catalog = nqx.archive.read_catalog("nqx")     # a pandas DataFrame

The modules, in the order a run uses them:
    common      names, statuses, columns, errors, how names are shown
    walk        the walk of SRC, a folder at a time, and how a source is recognised
    records     what a row records, whether it can be trusted, the quick check
    batching    the plan's jobs cut into batches for the workers
    catalog     catalog.sqlite and catalog.csv; read_catalog
    staging     the staging area in OUT, a folder per batch
    publishing  link-safe folders, renames into place, syncs, sound outputs
    work        the work of one source in a worker
    plan        the plan made as the walk goes: rows decided, batches of jobs
    signals     stops by SIGINT, SIGTERM and SIGHUP
    local       the local worker processes
    cluster     the Dask cluster
    summary     the summary and the progress display
    run         one run: convert
    command     the command line: main
"""

from .catalog import read_catalog
from .command import main
from .common import (CATALOG, CATALOG_CSV, COLUMNS, CONVERTED, FAILED, OTHER, PROGRAM, REGISTER, SKIPPED,
                     STAGING, TRACE, UNFINISHED, UP_TO_DATE, ArchiveError, shown)
from .run import convert
from .summary import Summary
from .walk import kind_of_head, output_of

__all__ = ["convert", "read_catalog", "main", "ArchiveError", "Summary", "output_of", "kind_of_head", "shown",
           "PROGRAM", "TRACE", "REGISTER", "OTHER", "CONVERTED", "UP_TO_DATE", "FAILED", "SKIPPED",
           "CATALOG", "CATALOG_CSV", "COLUMNS", "STAGING", "UNFINISHED"]
