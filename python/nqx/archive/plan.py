"""The plan of a run, made as the walk goes: each source either decided at
once (up to date by the quick check, skipped, failed) or a job for a worker,
gathered into batches sized as the archive proves large. Nothing in it grows
with the archive but the counts: the client's memory stays the same for a
thousand sources or a million."""

import collections
import os
import socket
import time

from . import index
from .common import CONVERTED, FAILED, INDEX, PAGES, REGISTER, RESERVED, SKIPPED, TRACE, UP_TO_DATE, shown
from .batching import LOCAL, Batches
from .publishing import split
from .records import OutputFolders, quick_record, unchanged
from .walk import classify, output_of
from .work import Job


class Plan:
    """Turns the walk's entries into decided rows (handed to decided) and
    batches of jobs. catalog: its lookup(source) gives the trusted row of a
    source or None, its seen(source) notes each source walked; points: the channels' [point, direction] of register
    files; verify: every source is hashed and checked, none decided by the
    quick check; with_index: each source needs its entry of the index page
    (a source up to date whose entry's pages are gone is sent to a worker);
    check: called at each entry, to stop the walk when a stop has come."""

    def __init__(self, src, out, catalog, decided, points, verify=False, workers=1, with_index=True,
                 check=lambda: None):
        self.src, self.out, self.catalog, self.decided = src, out, catalog, decided
        self.points, self.verify, self.workers = points, verify, max(1, workers)
        self.with_index, self.check = with_index, check
        self.host = socket.gethostname()
        self.folders = OutputFolders(out)
        self.folder, self.claimed = None, {}
        self.sizes = LOCAL          # of the batches (batching.Sizes)
        self.walked = 0             # entries so far
        self.walk_done = False

    def batches(self, entries):
        """The batches of jobs, as the walk reaches them."""
        try:
            yield from Batches(self._jobs(entries), self.workers, self.sizes)
        finally:
            self.folders.close()

    def _jobs(self, entries):
        for entry in entries:
            self.check()
            self.walked += 1
            job = self._plan(entry)
            if job is not None:
                yield job
        self.walk_done = True

    def _plan(self, entry):
        """The job of an entry, or None when it is decided here."""
        started = time.perf_counter()
        folder = os.path.dirname(entry.source)
        if folder != self.folder:  # the outputs of a folder's files lie in one folder of OUT
            self.folder, self.claimed = folder, {}
        self.catalog.seen(entry.source)
        old = self.catalog.lookup(entry.source)
        old_outputs = old["outputs"] if old and old["status"] != SKIPPED else []
        if entry.status is None and old is not None and self._quick_up_to_date(entry, old):
            self.claimed[output_of(entry.source, old["kind"])] = entry.source
            row = dict(old, status=UP_TO_DATE, reason=None, host=self.host,
                       seconds=round(time.perf_counter() - started, 6), unchanged=True)
            self.decided(row)
            return None
        if entry.status is None:
            classify(self.src, entry)
        if entry.status is None:
            top = split(entry.output)[0]
            clash = self.claimed.get(entry.output)
            if top in RESERVED:
                owner = "the index page" if top in (INDEX, PAGES) else "the catalog"
                entry.status, entry.reason = FAILED, f"its output '{shown(entry.output)}' would take a name of {owner}"
            elif clash is not None:
                entry.status, entry.reason = FAILED, f"its output '{shown(entry.output)}' is also that of '{shown(clash)}'"
            else:
                self.claimed[entry.output] = entry.source
                record = (old if old and old["status"] in (CONVERTED, UP_TO_DATE) and old["sha256"]
                          and old["kind"] == entry.kind else None)
                return Job(self.src, self.out, entry.source, entry.kind, entry.output, record, old_outputs,
                           self.points if entry.kind == REGISTER else None, entry.info.st_size, self.with_index)
        self.decided({"source": entry.source, "kind": entry.kind, "status": entry.status,
                      "reason": entry.reason, "host": self.host, "seconds": None, "size": None, "sha256": None,
                      "outputs": old_outputs if entry.status == FAILED else []})
        return None

    def _quick_up_to_date(self, entry, old):
        if self.verify or not quick_record(old) or old["kind"] not in (TRACE, REGISTER):
            return False
        output = output_of(entry.source, old["kind"])
        if split(output)[0] in RESERVED or output in self.claimed:
            return False
        if self.with_index and not index.pages_present(self.out, old.get(index.ENTRY)):
            return False
        return unchanged(old, entry.info, self.points if old["kind"] == REGISTER else None, self.folders)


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
