"""Cutting the plan's jobs into batches for the workers, as the walk goes.

A batch is sized by count and by bytes. The first ones are small, so that
every worker starts at once; they grow as the archive proves large (fewer
tasks to send and gather), and shrink again once the walk has ended, so that
the workers finish together instead of waiting on one long last batch. The
plan runs a little ahead of the batches to see that end coming.

A source folder's jobs go into one batch where sizes allow: the worker then
syncs the folder of OUT they fill once, after its last rename. A folder too
large for that is split, and its jobs are marked folder_shared: the client
syncs that folder once, when the run ends."""

import collections
import dataclasses


@dataclasses.dataclass(frozen=True)
class Sizes:
    """How batches are sized. At most `sources` sources in one (a batch kept
    to a folder's end may hold up to FOLDER_SLACK times more), at least
    `least` while there are that many; while the archive may be small, a
    batch holds about 1/per_worker of what each worker has had so far."""
    sources: int = 64
    least: int = 1
    per_worker: float = 2


# Batches for local worker processes, which cost little each.
LOCAL = Sizes()
# Batches for the tasks of a Dask cluster: each costs the client, the
# scheduler and a worker a few milliseconds.
TASKS = Sizes(sources=256, least=8, per_worker=1)
# At most this many bytes of sources in one batch; once the walk has ended,
# batches shrink by bytes to LAST_BYTES at least.
BATCH_BYTES = 64 << 20
LAST_BYTES = 4 << 20
# A batch is grown up to FOLDER_SLACK times its size, or cut down to
# 1/FOLDER_SLACK of it, to end where a folder ends.
FOLDER_SLACK = 2
# The plan runs ahead of the batches by a quarter of what it has planned, up
# to a full batch per worker and at most AHEAD_MAX jobs (held in memory).
AHEAD_MAX = 4096


def folder_of(job):
    """The source folder of a job (relative): its outputs all go into the
    folder of the same name in OUT or into one folder in it."""
    return job.source.rpartition("/")[0]


class Batches:
    """The batches of an iterable of jobs. settings: its `workers` (how many
    worker threads) and `sizes` (Sizes), read at each batch: a run learns
    its cluster's workers after the walk has begun."""

    def __init__(self, jobs, settings):
        self.jobs = iter(jobs)
        self.settings = settings
        self.ahead = collections.deque()   # jobs planned and not yet in a batch
        self.ahead_bytes = 0
        self.planned = 0
        self.ended = False                 # the plan has no more jobs
        self.split = None                  # the folder that the last batch ended inside

    def __iter__(self):
        while True:
            while not self.ended and len(self.ahead) < self._wanted():
                job = next(self.jobs, None)
                if job is None:
                    self.ended = True
                else:
                    self.planned += 1
                    self.ahead.append(job)
                    self.ahead_bytes += job.size
            if not self.ahead:
                return
            yield self._cut()

    @property
    def workers(self):
        return max(1, self.settings.workers)

    def _sources(self):
        """How many sources the next batch holds, before the folder's end moves it."""
        sizes = self.settings.sizes
        count = min(sizes.sources, int(self.planned // (self.workers * sizes.per_worker)))
        if self.ended:  # the last ones: a share of what is left for each worker
            count = min(count, -(-len(self.ahead) // self.workers))
        return max(sizes.least, count)

    def _bytes(self):
        if self.ended:  # spread what is left, but not below a batch worth sending
            return max(LAST_BYTES, min(BATCH_BYTES, self.ahead_bytes // self.workers))
        return BATCH_BYTES

    def _wanted(self):
        """How many jobs to hold before a batch is cut: enough to see where
        its folder ends, and the run-ahead."""
        ahead = min(self.planned // 4, self.workers * self.settings.sizes.sources, AHEAD_MAX)
        return FOLDER_SLACK * self._sources() + ahead

    def _cut(self):
        jobs = self.ahead
        count, limit = self._sources(), self._bytes()
        end, size = 0, 0
        while end < len(jobs) and (end == 0 or (end < count and size < limit)):
            size += jobs[end].size
            end += 1
        if self._inside_folder(end):
            end = self._folder_end(end, count, limit)
        batch = [jobs.popleft() for _ in range(end)]
        self.ahead_bytes -= sum(job.size for job in batch)
        # The folder that the last batch ended inside, and the one this ends inside.
        shared = {self.split}
        self.split = folder_of(batch[-1]) if jobs and folder_of(jobs[0]) == folder_of(batch[-1]) else None
        shared.add(self.split)
        for job in batch:
            if folder_of(job) in shared:
                job.folder_shared = True
        return batch

    def _inside_folder(self, end):
        return end < len(self.ahead) and folder_of(self.ahead[end]) == folder_of(self.ahead[end - 1])

    def _folder_end(self, end, count, limit):
        """Where a batch cut at end (inside a folder) ends instead: at the
        folder's end when that lies within the slack (not once the walk has
        ended: the last batches spread what is left), else at the last
        folder's end in the batch when that keeps most of it; else at end
        (the folder is split)."""
        jobs = self.ahead
        folder = folder_of(jobs[end - 1])
        grown, size = end, sum(jobs[i].size for i in range(end))
        while (not self.ended and grown < len(jobs) and folder_of(jobs[grown]) == folder
               and grown < FOLDER_SLACK * count and size < FOLDER_SLACK * limit):
            size += jobs[grown].size
            grown += 1
        if end < grown < len(jobs) and folder_of(jobs[grown]) != folder:
            return grown
        for shrunk in range(end - 1, 0, -1):
            if FOLDER_SLACK * shrunk < end:
                break
            if folder_of(jobs[shrunk]) != folder_of(jobs[shrunk - 1]):
                return shrunk
        return end
