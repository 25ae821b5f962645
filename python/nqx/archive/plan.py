"""The plan of a run, made as the walk goes: each source either decided at
once (up to date by the quick check, skipped, failed) or a job for a worker,
gathered into batches sized as the archive proves large. Nothing in it grows
with the archive but the counts: the client's memory stays the same for a
thousand sources or a million."""

import collections
import socket
import time

from . import index
from .batching import LOCAL, Batches
from .catalog import entry_of
from .common import CONVERTED, FAILED, INDEX, OTHER, PAGES, REGISTER, RESERVED, SKIPPED, TRACE, UP_TO_DATE, shown
from .records import NOT_A_SOURCE, STAT_FIELDS, At, QuickCheck
from .walk import Entry, classify, output_of
from .work import Job


class Plan:
    """Turns the walk's folders into decided rows and batches of jobs.
    catalog: a Catalog (its rows_of gives the rows of a folder's sources);
    decided(row, values): a row decided here (skipped or failed), to record
    (values: those of the row it replaces, or None); quick(up_to_date,
    skipped): how many sources the quick check confirmed since the last
    call (their rows are confirmed in the catalog here); points: the channels' [point, direction] of register
    files; verify: every source is hashed and checked, none decided by the
    quick check; with_index: each source needs its entry of the index page
    (a source up to date whose entry's pages are gone is sent to a worker);
    check: called at each source, to stop the walk when a stop has come."""

    def __init__(self, src, out, catalog, decided, points, verify=False, workers=1, with_index=True,
                 check=lambda: None, quick=lambda up_to_date, skipped: None):
        self.src, self.out, self.catalog, self.decided, self.quick = src, out, catalog, decided, quick
        self.points, self.verify, self.workers = points, verify, max(1, workers)
        self.with_index, self.check = with_index, check
        self.host = socket.gethostname()
        self.quick_check = QuickCheck(out, points, self._pages_present if with_index else None)
        self.claimed = {}
        self.confirmed = {UP_TO_DATE: 0, SKIPPED: 0}  # by the quick check, not yet handed to quick
        self.sizes = LOCAL          # of the batches (batching.Sizes)
        self.walked = 0             # sources so far
        self.walk_done = False

    def _pages_present(self, text):
        return index.pages_present(self.out, entry_of(text))

    def batches(self, folders):
        """The batches of jobs, as the walk (a list of sources per folder) reaches them."""
        try:
            yield from Batches(self._jobs(folders), self)
        finally:
            self._hand_over_confirmed()
            self.quick_check.close()

    def _jobs(self, folders):
        """The jobs of the sources that the plan does not decide itself."""
        quick, check, confirmed = not self.verify, self.check, self._confirmed
        for files in folders:
            rows = self.catalog.rows_of([source for source, *_ in files])
            self.claimed = {}  # the outputs of a folder's files lie in one folder of OUT
            for source, info, status, reason in files:
                check()
                self.walked += 1
                values = rows.get(source)
                if quick and status is None and values is not None and confirmed(source, info, values):
                    continue
                self._hand_over_confirmed()
                job = self._plan(source, info, status, reason, values)
                if job is not None:
                    yield job
            self._hand_over_confirmed()
        self.walk_done = True
        self._hand_over_confirmed()

    def _hand_over_confirmed(self):
        confirmed = self.confirmed
        if confirmed[UP_TO_DATE] or confirmed[SKIPPED]:
            self.quick(confirmed[UP_TO_DATE], confirmed[SKIPPED])
            confirmed[UP_TO_DATE] = confirmed[SKIPPED] = 0

    def _confirmed(self, source, info, values):
        """True when the quick check confirms the source's row; the row is
        then recorded as this run's (written only where it says another status, host or client)."""
        started = time.perf_counter()
        output = output_of(source, values[At.KIND]) if values[At.KIND] in (TRACE, REGISTER) else None
        if output is not None and (output in self.claimed or output.partition("/")[0] in RESERVED):
            return False
        status = self.quick_check.status(source, output, info, values)
        if status is None:
            return False
        if output is not None:
            self.claimed[output] = source
        if (values[At.STATUS], values[At.HOST], values[At.CLIENT_HOST]) != (status, self.host, self.catalog.client_host) \
                or (status == SKIPPED and values[At.SECONDS] is not None):
            if status == SKIPPED:
                self.catalog.confirmed(values[At.ROWID], status, values[At.REASON], None, self.host)
            else:
                self.catalog.confirmed(values[At.ROWID], status, None, round(time.perf_counter() - started, 6),
                                       self.host)
        self.confirmed[status] += 1
        return True

    def _plan(self, source, info, status, reason, values):
        """The job of a source, or None when it is decided here."""
        old = self.catalog.row(values) if values is not None else None
        old_outputs = old["outputs"] if old and old["status"] != SKIPPED else []
        kind, output, record = OTHER, None, {}
        if status is None:
            entry = classify(self.src, Entry(source))
            kind, status, reason, output = entry.kind, entry.status, entry.reason, entry.output
            if status == SKIPPED and reason == NOT_A_SOURCE:  # recorded, so that a rerun does not open it
                record = dict(zip(STAT_FIELDS, (info.st_size, info.st_mtime_ns, info.st_ctime_ns, info.st_ino)))
        if status is None:
            top = output.partition("/")[0]
            clash = self.claimed.get(output)
            if top in RESERVED:
                owner = "the index page" if top in (INDEX, PAGES) else "the catalog"
                status, reason = FAILED, f"its output '{shown(output)}' would take a name of {owner}"
            elif clash is not None:
                status, reason = FAILED, f"its output '{shown(output)}' is also that of '{shown(clash)}'"
            else:
                self.claimed[output] = source
                record = (old if old and old["status"] in (CONVERTED, UP_TO_DATE) and old["sha256"]
                          and old["kind"] == kind else None)
                return Job(self.src, self.out, source, kind, output, record, old_outputs,
                           self.points if kind == REGISTER else None, info.st_size, self.with_index)
        row = {"source": source, "kind": kind, "status": status, "reason": reason, "host": self.host,
               "seconds": None, "size": None, "sha256": None, "outputs": old_outputs if status == FAILED else [],
               **record}
        self.decided(row, values if old is not None else None)
        return None

class Pending:
    """The batches still to send: taken from the plan as they are needed (so
    that no more of the plan than that is held), and batches given back, which
    go first."""

    def __init__(self, batches):
        self.batches = iter(batches)
        self.ready = collections.deque()
        self.ended = False

    def _fill(self, count):
        while len(self.ready) < count and not self.ended:
            batch = next(self.batches, None)
            if batch is None:
                self.ended = True
            else:
                self.ready.append(batch)

    def __bool__(self):
        self._fill(1)
        return bool(self.ready)

    def at_least(self, count):
        """How many batches there are, up to count."""
        self._fill(count)
        return min(count, len(self.ready))

    def take(self):
        self._fill(1)
        return self.ready.popleft()

    def give_back(self, batch):
        self.ready.appendleft(batch)
