"""One run: checks SRC and OUT, holds OUT, walks, plans, runs the batches
locally or on a Dask cluster, records each result in the catalog and ends
with the summary, whatever stops it."""

import os
import shutil
import socket

from . import index
from .catalog import Catalog
from .cluster import check_workers, connect, run_dask
from .common import CONVERTED, FAILED, RESERVED, SKIPPED, UNFINISHED, UP_TO_DATE, ArchiveError, os_reason, shown
from .local import run_local
from .publishing import split, sync_folders
from .signals import Stop, Stopping
from .staging import fresh_staging
from .summary import Progress, Summary
from .walk import walk
from .work import Job, lost_row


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


def lock(out):
    """Holds OUT for this run: a second run into the same folder is refused.
    The descriptor of the lock, to close at the end."""
    import errno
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


def plan(entries, previous, src, out):
    """(rows decided by the walk, jobs to run) from the walk's entries and
    the catalog's rows of the last run."""
    decided, jobs, claimed = [], [], {}
    host = socket.gethostname()
    for entry in entries:
        old = previous.get(entry.source)
        old_outputs = old["outputs"] if old and old["status"] != SKIPPED else []
        if entry.status is None:
            top = split(entry.output)[0]
            clash = claimed.get(entry.output)
            if top in RESERVED:
                owner = "the index page" if top in (index.INDEX, index.PAGES) else "the catalog"
                entry.status, entry.reason = FAILED, f"its output '{shown(entry.output)}' would take a name of {owner}"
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


def batch_size(jobs, workers):
    """Sources per task: enough to make the cost of a task small beside its
    conversions, few enough that every worker gets many tasks."""
    return max(1, min(16, jobs // (max(workers, 1) * 16)))


def batches(jobs, size):
    return [jobs[i:i + size] for i in range(0, len(jobs), size)]


class Run:
    """The state of one run into OUT: its stop handling, catalog, summary
    and the outputs it published."""

    def __init__(self, src_dir, out_dir, jobs=None, scheduler=None, scheduler_file=None, progress=False,
                 with_index=True):
        self.src, self.out = prepare(os.fspath(src_dir), os.fspath(out_dir))
        self.jobs, self.scheduler, self.scheduler_file, self.progress = jobs, scheduler, scheduler_file, progress
        self.with_index = with_index
        self.stopping = Stopping()
        self.summary = Summary()
        self.catalog = None
        self.staging = None
        self.published = []  # the outputs of this run's conversions
        # Tasks of a Dask cluster that a stop left running may still write into
        # the staging folder: it is then left for the next run to empty.
        self.stragglers = False

    def execute(self):
        """Runs to the end or to a stop; the Summary."""
        held = lock(self.out)
        try:
            self.stopping.install()
            try:
                self._convert_all()
            except Stop as stopped:
                self.summary.interrupted = str(stopped)
                for row in self.catalog.rows().values() if self.catalog else ():
                    if row["status"] == FAILED and row["reason"] == UNFINISHED:
                        self.summary.failed.append((row["source"], UNFINISHED))
            finally:
                self._close()
        finally:
            self.stopping.restore()
            os.close(held)
        self.summary.failed.sort(key=lambda f: os.fsencode(f[0]))
        return self.summary

    def _convert_all(self):
        self.catalog = Catalog(self.out)
        self.staging, token = fresh_staging(self.out)
        out_folder = os.stat(self.out)
        entries = list(walk(self.src, (out_folder.st_dev, out_folder.st_ino)))
        decided, work = plan(entries, self.catalog.rows(), self.src, self.out)
        index.remove_leftovers(self.out)
        for job in work:
            job.index = self.with_index
        self.catalog.keep_only([e.source for e in entries])
        self.catalog.write(decided)
        for row in decided:
            self.summary.count(row)
        self.bar = Progress(len(work), self.progress)
        try:
            if self.scheduler or self.scheduler_file:
                client = connect(self.scheduler, self.scheduler_file)
                try:
                    threads = check_workers(client, self.out, token)
                    self.stragglers = True
                    run_dask(client, batches(work, batch_size(len(work), threads)), self._dispatched,
                             self._arrived, threads)
                    self.stragglers = False
                finally:
                    client.close()
            else:
                workers = self.jobs or os.cpu_count() or 1
                run_local(batches(work, batch_size(len(work), workers)), workers, self._dispatched,
                          self._arrived, self.stopping)
        finally:
            self.bar.close()

    def _dispatched(self, batch):
        with self.stopping.held_back():
            self.catalog.write([lost_row(job, UNFINISHED) for job in batch])

    def _arrived(self, rows):
        with self.stopping.held_back():
            self.catalog.write(rows)
            for row in rows:
                self.summary.count(row)
                if row["status"] == CONVERTED:
                    self.published.extend(row["outputs"])
        self.bar.step(len(rows))

    def _close(self):
        if self.staging and not self.stragglers:
            shutil.rmtree(self.staging, ignore_errors=True)
        sync_folders(self.out, self.published)
        if self.catalog is not None:
            self.catalog.export_csv()
            if self.with_index:
                rows = sorted(self.catalog.rows().values(), key=lambda r: os.fsencode(r["source"]))
                index.write_index(self.out, rows)
            self.catalog.close()


def convert(src_dir, out_dir, jobs=None, scheduler=None, scheduler_file=None, progress=False, with_index=True):
    """Converts every source under src_dir into out_dir (see the package's
    text); a Summary. jobs: local worker processes (default: one per
    processor); scheduler: the address of a Dask scheduler instead, or
    scheduler_file: the file where the scheduler wrote it.
    with_index: also write OUT/index.html, the page of the whole archive.
    Raises ArchiveError for a problem that stops the run before it starts."""
    return Run(src_dir, out_dir, jobs, scheduler, scheduler_file, progress, with_index).execute()
