"""One run: checks SRC and OUT, holds OUT, walks, plans, runs the batches
locally or on a Dask cluster, records each result in the catalog and ends
with the summary, whatever stops it."""

import dataclasses
import os
import shutil

from . import index
from .catalog import Catalog
from .cluster import check_workers, connect, run_dask
from .common import SKIPPED, UNFINISHED, UP_TO_DATE, ArchiveError, os_reason, shown
from .filters import Filters
from .local import run_local
from .plan import Plan
from .records import register_points
from .signals import Stop, Stopping
from .staging import fresh_staging
from .summary import Progress, Summary
from .walk import walk
from .work import lost_row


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


class Run:
    """The state of one run into OUT: its stop handling, catalog, summary
    and the outputs it published."""

    def __init__(self, src_dir, out_dir, jobs=None, scheduler=None, scheduler_file=None, progress=False,
                 filters=(), points=None, verify=False, with_index=True):
        self.src, self.out = prepare(os.fspath(src_dir), os.fspath(out_dir))
        self.jobs, self.scheduler, self.scheduler_file, self.progress = jobs, scheduler, scheduler_file, progress
        self.filters, self.points, self.verify = Filters(filters), register_points(points), verify
        self.with_index = with_index
        self.under_way = {}  # source: job, of what was sent out and has not come back
        self.stopping = Stopping()
        self.summary = Summary()
        self.catalog = None
        self.staging = None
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
                for job in self.under_way.values():
                    self.summary.failed.append((job.source, UNFINISHED))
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
        entries = walk(self.src, (out_folder.st_dev, out_folder.st_ino), self.filters)
        index.remove_leftovers(self.out)
        self.plan = Plan(self.src, self.out, self.catalog, self._decided, self.points, self.verify,
                         with_index=self.with_index)
        self.bar = Progress(None, self.progress)
        try:
            if self.scheduler or self.scheduler_file:
                client = connect(self.scheduler, self.scheduler_file)
                try:
                    self.plan.workers = threads = check_workers(client, self.out, token)
                    self.stragglers = True
                    run_dask(client, self.plan.batches(entries), self._dispatched, self._arrived, threads)
                    self.stragglers = False
                finally:
                    client.close()
            else:
                self.plan.workers = workers = self.jobs or os.cpu_count() or 1
                run_local(self.plan.batches(entries), workers, self._dispatched, self._arrived, self.stopping)
        finally:
            self.bar.close()
        self.catalog.drop_unseen(self.filters)
        self.summary.untrusted = (self.catalog.untrusted, self.catalog.first_untrusted)

    def _decided(self, row):
        with self.stopping.held_back():
            self.catalog.add(row)
            self.summary.count(row)
        self.bar.step(1, self.plan.walked, self.plan.walk_done)

    def _dispatched(self, batch):
        for job in batch:
            self.under_way[job.source] = job

    def _arrived(self, rows):
        with self.stopping.held_back():
            for row in rows:
                self.under_way.pop(row["source"], None)
                self.catalog.add(row)
                self.summary.count(row)
        self.bar.step(len(rows), self.plan.walked, self.plan.walk_done)

    def _close(self):
        if self.staging and not self.stragglers:
            shutil.rmtree(self.staging, ignore_errors=True)
        if self.catalog is not None:
            # What was sent out and did not come back: its row says so.
            self.catalog.write([lost_row(job, UNFINISHED) for job in self.under_way.values()])
            self.catalog.flush()
            self.catalog.export_csv()
            if self.with_index:
                index.write_index(self.out, list(self.catalog.rows()))
            self.catalog.close()


def convert(src_dir, out_dir, jobs=None, scheduler=None, scheduler_file=None, progress=False,
            filters=(), points=None, verify=False, with_index=True):
    """Converts every source under src_dir into out_dir (see the package's
    text); a Summary. jobs: local worker processes (default: one per
    processor); scheduler: the address of a Dask scheduler instead, or
    scheduler_file: the file where the scheduler wrote it. filters:
    [("include" or "exclude", pattern)] as --include and --exclude give
    them; points: the measurement points of register files as
    nqx.convert_registers takes them; verify: every source hashed and
    checked, none found up to date by its sizes and times alone; with_index:
    also write OUT/index.html, the page of the whole archive.
    Raises ArchiveError for a problem that stops the run before it starts."""
    return Run(src_dir, out_dir, jobs, scheduler, scheduler_file, progress, filters, points, verify,
               with_index).execute()


@dataclasses.dataclass
class DryRun:
    """What a run would do, without doing it: the sources it would convert
    (no record of a conversion), check (hash and compare: a record that the
    quick check cannot confirm) and the counts of the rest, those the walk
    and the plan find failing among them."""
    convert: int = 0
    check: int = 0
    up_to_date: int = 0
    failed: int = 0
    skipped: int = 0
    untrusted: tuple = (0, None)

    def line(self):
        return (f"Dry run: {self.convert} to convert, {self.check} to check, {self.up_to_date} up to date, "
                f"{self.failed} failed, {self.skipped} skipped; nothing written")


def dry_run(src_dir, out_dir, filters=(), points=None, verify=False, show=lambda source, what: None,
            with_index=True):
    """The plan of a run of convert with these arguments: show(source, what)
    for each source to convert or check ("to convert", "to check") or failing
    (the reason), in the walk's order; the counts as a DryRun. Nothing is
    written (OUT is not even made)."""
    for name, value in (("source", src_dir), ("output", out_dir)):
        if not os.fspath(value):
            raise ArchiveError(f"The {name} folder name is empty")
    src, out = os.path.realpath(os.fspath(src_dir)), os.path.realpath(os.fspath(out_dir))
    if not os.path.isdir(src):
        raise ArchiveError(f"'{shown(src_dir)}' is not a folder")
    if out == src or _inside(src, out):
        prepare(src_dir, out_dir)  # says which
    result = DryRun()

    def decided(row):
        if row["status"] == UP_TO_DATE:
            result.up_to_date += 1
        elif row["status"] == SKIPPED:
            result.skipped += 1
        else:
            result.failed += 1
            show(row["source"], row["reason"])

    catalog = Catalog(out, read_only=True)
    try:
        skip = os.stat(out) if os.path.isdir(out) else None
        entries = walk(src, (skip.st_dev, skip.st_ino) if skip else None, Filters(filters))
        plan = Plan(src, out, catalog, decided, register_points(points), verify, workers=1, with_index=with_index)
        for batch in plan.batches(entries):
            for job in batch:
                show(job.source, "to check" if job.record else "to convert")
                if job.record:
                    result.check += 1
                else:
                    result.convert += 1
        result.untrusted = (catalog.untrusted, catalog.first_untrusted)
    finally:
        catalog.close()
    return result
