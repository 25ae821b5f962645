"""One run: checks SRC and OUT, holds OUT, walks, plans, runs the batches
locally or on a Dask cluster, records each result in the catalog and ends
with the summary, whatever stops it."""

import dataclasses
import itertools
import os
import shutil

from . import batching, index
from .catalog import Catalog
from .cluster import TIMEOUT, check_workers, close_client, connect, reachable_scheduler, run_dask
from .common import INDEX, SKIPPED, UNFINISHED, ArchiveError, Refused, os_reason, shown
from .filters import Filters
from .plan import Plan
from .publishing import deepest_first, sync_in
from .records import register_points
from .signals import Stop, Stopping
from .staging import fresh_staging, progress, remove_leftovers
from .summary import Progress, Summary
from .walk import walk
from .work import SYNC_LATER, lost_row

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


class Run:
    """The state of one run into OUT: its stop signals, catalog, summary,
    the sources under way and the outputs it published."""

    def __init__(self, src_dir, out_dir, jobs=None, scheduler=None, scheduler_file=None, progress=False,
                 task_timeout=TASK_TIMEOUT, timeout=TIMEOUT, with_index=True, stopping=None, filters=(),
                 points=None, verify=False):
        for name, value in (("source", src_dir), ("output", out_dir)):
            if not os.fspath(value):
                raise ArchiveError(f"The {name} folder name is empty")
        self.src, self.out = prepare(os.fspath(src_dir), os.fspath(out_dir))
        self.jobs, self.scheduler, self.scheduler_file, self.progress = jobs, scheduler, scheduler_file, progress
        self.task_timeout, self.timeout = task_timeout, timeout
        self.with_index = with_index
        self.filters, self.points, self.verify = Filters(filters), register_points(points), verify
        # The caller's (the command keeps its stop signals until the summary is out), or the run's own.
        self.own_stopping = stopping is None
        self.stopping = stopping or Stopping()
        self.summary = Summary()
        self.catalog = None
        self.staging = None
        self.lock = None
        self.client = None  # of the Dask scheduler, once a source needs it
        self.scheduler_address = None
        self.under_way = {}  # source: job, of what was sent out and has not come back
        self.plan = None
        self.bar = None
        # Tasks of a Dask cluster that a stop left running may still write into
        # the staging folder: it is then left for the next run to empty.
        self.stragglers = False
        # The folders of OUT that workers changed and left for the client to
        # sync (folders that many batches fill): synced once, when the run ends.
        self.sync_later = set()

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
            if self.scheduler or self.scheduler_file:  # a scheduler known to be gone: before anything is written
                self.scheduler_address = reachable_scheduler(self.scheduler, self.scheduler_file, self.timeout)
            # A catalog that cannot be used or trusted stops the run before it starts.
            self.catalog = Catalog(self.out)
            try:
                self._convert_all()
            except Stop:
                pass
            except ArchiveError as error:
                failure = error
            closing = self._close()  # what failed first is what the run says
            failure = failure or closing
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
        remove_leftovers(self.out)  # the staging folder is made when a source needs a worker
        out_folder = os.stat(self.out)
        index.remove_leftovers(self.out)
        entries = walk(self.src, (out_folder.st_dev, out_folder.st_ino), self.filters)
        self.plan = Plan(self.src, self.out, self.catalog, self._decided, self.points, self.verify,
                         with_index=self.with_index, check=self.stopping.check, quick=self._quick)
        self.bar = Progress(None, self.progress)
        try:
            batches = self.plan.batches(entries)
            # The walk up to the first source that needs a worker: a run that
            # finds everything up to date starts none, nor asks a cluster.
            first = next(batches, None)
            cluster = self.scheduler or self.scheduler_file
            if first is None:
                where = f"the Dask scheduler {self.scheduler_address}" if cluster else "a worker process"
                self.summary.ran = f"Ran on this client alone: nothing needed {where}"
            elif cluster:
                self.staging, token = fresh_staging(self.out)
                self._run_on_cluster(itertools.chain([first], batches), token)
            else:
                self.staging, _ = fresh_staging(self.out)
                from .local import run_local  # multiprocessing, only where a source needs a worker
                self.plan.workers = workers = self.jobs or os.cpu_count() or 1
                self.summary.ran = f"Ran in {workers} local worker process{'es' if workers > 1 else ''}"
                run_local(itertools.chain([first], batches), workers, self._dispatched, self._arrived,
                          self.stopping, self.task_timeout, inherited=[self.lock])
            # The last results may have come before the walk was known to be
            # over: the count of all sources is said once the walk is.
            if self.plan.walk_done and self.bar.done == self.plan.walked:
                self.bar.step(0, self.plan.walked)
        finally:
            self.bar.close()
        self.catalog.drop_unseen(self.filters)

    def _run_on_cluster(self, batches, token):
        self.client = connect(self.scheduler, self.scheduler_file, self.timeout)
        self.plan.workers = threads = check_workers(self.client, self.out, token)
        self.plan.sizes = batching.TASKS
        hosts = self.client.archive_hosts
        self.summary.ran = (f"Ran on the Dask scheduler at {self.client.archive_address}: "
                            f"{self.client.archive_workers} workers ({threads} threads) on "
                            f"{len(hosts)} host{'s' if len(hosts) > 1 else ''} ({', '.join(hosts)})")
        self.stragglers = True
        run_dask(self.client, batches, self._dispatched, self._arrived, threads, self.stopping, self.staging,
                 self.task_timeout, self.timeout)
        self.stragglers = False

    def _decided(self, row, values=None):
        self.catalog.add(row, values)
        self.summary.count(row)
        self.bar.step(1, self.plan.walked, self.plan.walk_done)

    def _quick(self, up_to_date, skipped):
        self.summary.up_to_date += up_to_date
        self.summary.skipped += skipped
        self.bar.step(up_to_date + skipped, self.plan.walked, self.plan.walk_done)

    def _dispatched(self, batch):
        for job in batch:
            self.under_way[job.source] = job

    def _arrived(self, rows):
        full = next((row for row in rows if row.get("full")), None)
        for row in rows:
            self.sync_later.update(row.pop(SYNC_LATER, ()))
            self.under_way.pop(row["source"], None)
            self.summary.count(row)
        self.bar.step(len(rows), self.plan.walked, self.plan.walk_done)
        try:
            for row in rows:
                self.catalog.add(row)
        except ArchiveError:
            if full is None:
                raise
        if full is not None:  # every later source would fail the same way
            raise ArchiveError(f"{full['reason']}; the run stopped")

    def _close(self):
        """Winds the run up whatever stopped it: the staging area emptied,
        the rows not yet committed written, catalog.csv written. An ArchiveError for what
        failed (a full disk), else None."""
        if self.staging and not (self.stragglers and progress(self.staging)):
            shutil.rmtree(self.staging, ignore_errors=True)
        # OUT itself is synced by the export of catalog.csv, after its rename.
        failure = self._sync_folders_left(self.sync_later - {""})
        exported = False
        if self.catalog is not None:
            try:
                # What was sent out and did not come back: its row says so.
                self.catalog.write([lost_row(job, UNFINISHED) for job in self.under_way.values()])
                self.catalog.flush()
            except ArchiveError as error:
                failure = failure or error
            self.summary.untrusted = (self.catalog.untrusted, self.catalog.first_untrusted)
            try:
                # Each written again where the catalog changed, where it is
                # not as it was written, and at --verify.
                exported = self.catalog.export_csv(force=self.verify)
                if self.with_index and (self.verify or not self.catalog.shows_the_catalog(INDEX, index.form())):
                    index.write_index(self.out, self.catalog.rows())
                    self.catalog.written(INDEX, index.form())
            except OSError as error:
                failure = failure or ArchiveError(f"File write in '{shown(self.out)}' failed: {os_reason(error)}")
            except ArchiveError as error:
                failure = failure or error
            self.catalog.close()
        if "" in self.sync_later and not exported:
            failure = failure or self._sync_folders_left({""})
        return failure


    def _sync_folders_left(self, folders):
        """Syncs folders that workers left to the client; an ArchiveError for
        the first that cannot be synced, else None."""
        for folder in deepest_first(folders):
            try:
                sync_in(self.out, folder)
            except (OSError, Refused) as error:
                reason = os_reason(error) if isinstance(error, OSError) else str(error)
                return ArchiveError(f"Folder sync of '{shown(os.path.join(self.out, folder))}' failed: {reason}")
        return None


def convert(src_dir, out_dir, jobs=None, scheduler=None, scheduler_file=None, progress=False,
            task_timeout=TASK_TIMEOUT, timeout=TIMEOUT, with_index=True, filters=(), points=None, verify=False):
    """Converts every source under src_dir into out_dir (see the package's
    text); a Summary. jobs: local worker processes (default: one per
    processor); scheduler: the address of a Dask scheduler instead, or
    scheduler_file: the file where the scheduler wrote it. task_timeout: the
    seconds one source may take before it fails and its worker is ended;
    timeout: the seconds a Dask scheduler may take to answer.
    with_index: also write OUT/index.html, the page of the whole archive.
    filters: [("include" or "exclude", pattern)] as --include and --exclude
    give them; points: the measurement points of register files as
    nqx.convert_registers takes them; verify: every source hashed and
    checked, none found up to date by its sizes and times alone.
    Raises ArchiveError for a problem that stops the run: before it starts,
    or under way (a full disk, a lost scheduler), with what the run had done
    as the error's `summary`."""
    return Run(src_dir, out_dir, jobs, scheduler, scheduler_file, progress, task_timeout, timeout,
               with_index, filters=filters, points=points, verify=verify).execute()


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

    def quick(up_to_date, skipped):
        result.up_to_date += up_to_date
        result.skipped += skipped

    def decided(row, values=None):
        if row["status"] == SKIPPED:
            result.skipped += 1
        else:
            result.failed += 1
            show(row["source"], row["reason"])

    catalog = Catalog(out, read_only=True)
    try:
        skip = os.stat(out) if os.path.isdir(out) else None
        entries = walk(src, (skip.st_dev, skip.st_ino) if skip else None, Filters(filters))
        plan = Plan(src, out, catalog, decided, register_points(points), verify, workers=1, with_index=with_index,
                    quick=quick)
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
