"""One run: checks SRC and OUT, holds OUT, walks, plans, runs the batches
locally or on a Dask cluster, records each result in the catalog and ends
with the summary, whatever stops it."""

import os
import shutil
import socket

from . import index
from .catalog import Catalog
from .cluster import TIMEOUT, check_workers, close_client, connect, run_dask
from .common import (CONVERTED, FAILED, RESERVED, SKIPPED, UNFINISHED, UP_TO_DATE, ArchiveError,
                     os_reason, shown)
from .local import run_local
from .publishing import split, sync_folders
from .signals import Stop, Stopping
from .staging import fresh_staging
from .summary import Progress, Summary
from .walk import walk
from .work import Job, lost_row

# The seconds one source's conversion may take before it fails and its worker is ended.
TASK_TIMEOUT = 600.0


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
    """The state of one run into OUT: its stop signals, catalog, summary,
    the sources under way and the outputs it published."""

    def __init__(self, src_dir, out_dir, jobs=None, scheduler=None, scheduler_file=None, progress=False,
                 task_timeout=TASK_TIMEOUT, timeout=TIMEOUT, with_index=True, stopping=None):
        for name, value in (("source", src_dir), ("output", out_dir)):
            if not os.fspath(value):
                raise ArchiveError(f"The {name} folder name is empty")
        self.src, self.out = prepare(os.fspath(src_dir), os.fspath(out_dir))
        self.jobs, self.scheduler, self.scheduler_file, self.progress = jobs, scheduler, scheduler_file, progress
        self.task_timeout, self.timeout = task_timeout, timeout
        self.with_index = with_index
        # The caller's (the command keeps its stop signals until the summary is out), or the run's own.
        self.own_stopping = stopping is None
        self.stopping = stopping or Stopping()
        self.summary = Summary()
        self.catalog = None
        self.staging = None
        self.lock = None
        self.client = None  # of the Dask scheduler
        self.under_way = {}  # source: job, of what was sent out and has not come back
        self.published = []  # the outputs of this run's conversions
        self.bar = None
        # Tasks of a Dask cluster that a stop left running may still write into
        # the staging folder: it is then left for the next run to empty.
        self.stragglers = False

    def execute(self):
        """Runs to the end, to a stop signal or to a problem that stops it;
        the Summary. What the run committed stays whatever ends it; a problem
        is raised as ArchiveError (with the summary as its `summary`) once
        the run has wound up."""
        self.lock = lock(self.out)
        if self.own_stopping:
            self.stopping.install()
        failure = None
        try:
            if self.scheduler or self.scheduler_file:  # before anything is written
                self.client = connect(self.scheduler, self.scheduler_file, self.timeout)
            try:
                self._convert_all()
            except Stop:
                pass
            except ArchiveError as error:
                failure = error
            failure = self._close() or failure
        finally:
            if self.client is not None:
                close_client(self.client)
            if self.own_stopping:
                self.stopping.restore()
            os.close(self.lock)
        self.summary.interrupted = self.stopping.name
        if self.summary.interrupted or failure:
            for job in self.under_way.values():
                self.summary.failed.append((job.source, UNFINISHED))
        self.summary.failed.sort(key=lambda f: os.fsencode(f[0]))
        if failure is not None:
            failure.summary = self.summary
            raise failure
        return self.summary

    def _convert_all(self):
        self.catalog = Catalog(self.out)
        self.staging, token = fresh_staging(self.out)
        out_folder = os.stat(self.out)
        entries = []
        for entry in walk(self.src, (out_folder.st_dev, out_folder.st_ino)):
            entries.append(entry)
            self.stopping.check()
        decided, work = plan(entries, self.catalog.rows(), self.src, self.out)
        self.stopping.check()
        index.remove_leftovers(self.out)
        for job in work:
            job.index = self.with_index
        self.catalog.keep_only([e.source for e in entries])
        self.catalog.write(decided)
        for row in decided:
            self.summary.count(row)
        self.bar = Progress(len(entries), self.progress)
        self.bar.step(len(decided))
        self.stopping.check()
        try:
            if self.scheduler or self.scheduler_file:
                self._run_on_cluster(work, token)
            else:
                workers = self.jobs or os.cpu_count() or 1
                self.summary.ran = f"Ran in {workers} local worker process{'es' if workers > 1 else ''}"
                run_local(batches(work, batch_size(len(work), workers)), workers, self._dispatched,
                          self._arrived, self.stopping, self.task_timeout,
                          inherited=[self.lock])
        finally:
            self.bar.close()

    def _run_on_cluster(self, work, token):
        threads = check_workers(self.client, self.out, token)
        hosts = self.client.archive_hosts
        self.summary.ran = (f"Ran on the Dask scheduler at {self.client.archive_address}: "
                            f"{self.client.archive_workers} workers ({threads} threads) on "
                            f"{len(hosts)} host{'s' if len(hosts) > 1 else ''} ({', '.join(hosts)})")
        self.stragglers = True
        run_dask(self.client, batches(work, batch_size(len(work), threads)), self._dispatched, self._arrived,
                 threads, self.stopping, self.task_timeout, self.timeout)
        self.stragglers = False

    def _dispatched(self, batch):
        for job in batch:
            self.under_way[job.source] = job
        self.catalog.write([lost_row(job, UNFINISHED) for job in batch])

    def _arrived(self, rows):
        self.catalog.write(rows)
        for row in rows:
            self.under_way.pop(row["source"], None)
            self.summary.count(row)
            if row["status"] == CONVERTED:
                self.published.extend(row["outputs"])
        self.bar.step(len(rows))
        full = next((row for row in rows if row.get("full")), None)
        if full is not None:  # every later source would fail the same way
            raise ArchiveError(f"{full['reason']}: the run stopped")

    def _close(self):
        """Winds the run up whatever stopped it: the staging area emptied,
        the folders synced, catalog.csv written. An ArchiveError for what
        failed (a full disk), else None."""
        if self.staging and not self.stragglers:
            shutil.rmtree(self.staging, ignore_errors=True)
        failure = None
        try:
            sync_folders(self.out, self.published)
        except OSError as error:
            failure = ArchiveError(f"Folder sync in '{shown(self.out)}' failed: {os_reason(error)}")
        if self.catalog is not None:
            try:
                self.catalog.export_csv()
                if self.with_index:
                    rows = sorted(self.catalog.rows().values(), key=lambda r: os.fsencode(r["source"]))
                    index.write_index(self.out, rows)
            except OSError as error:
                failure = failure or ArchiveError(f"File write in '{shown(self.out)}' failed: {os_reason(error)}")
            except ArchiveError as error:
                failure = failure or error
            self.catalog.close()
        return failure


def convert(src_dir, out_dir, jobs=None, scheduler=None, scheduler_file=None, progress=False,
            task_timeout=TASK_TIMEOUT, timeout=TIMEOUT, with_index=True):
    """Converts every source under src_dir into out_dir (see the package's
    text); a Summary. jobs: local worker processes (default: one per
    processor); scheduler: the address of a Dask scheduler instead, or
    scheduler_file: the file where the scheduler wrote it. task_timeout: the
    seconds one source may take before it fails and its worker is ended;
    timeout: the seconds a Dask scheduler may take to answer.
    with_index: also write OUT/index.html, the page of the whole archive.
    Raises ArchiveError for a problem that stops the run: before it starts,
    or under way (a full disk, a lost scheduler), with what the run had done
    as the error's `summary`."""
    return Run(src_dir, out_dir, jobs, scheduler, scheduler_file, progress, task_timeout, timeout,
               with_index).execute()
