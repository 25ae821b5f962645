"""Running the batches in local worker processes that never outlive the
client: each is killed by the system when the client ends (however it
ends), sits in a process group of its own (a terminal's signals go to the
client, which decides when a run stops), holds none of the client's
descriptors (not OUT's lock: a killed run leaves OUT free) and sends a row
as each source is done, so that one stuck worker costs one source, not the
run."""

import collections
import ctypes
import multiprocessing
import multiprocessing.connection
import os
import signal
import time

from .plan import Pending
from .signals import worker_signals
from .work import convert_batch, lost_row

_PR_SET_PDEATHSIG = 1
ENDED_ABRUPTLY = "the worker process converting it ended abruptly"


def timed_out(seconds):
    return f"its conversion took longer than {seconds:g} s (--task-timeout): the worker was ended"


def _end_with_parent(parent):
    """Asks the system to kill this process when its parent ends; ends at
    once when the parent already has."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    if os.getppid() != parent:
        os._exit(0)


def _worker(connection, parent, inherited):
    """A worker process: batches in, one row per source out, until the
    client closes its end."""
    _end_with_parent(parent)
    os.setpgid(0, 0)
    worker_signals()
    for fd in inherited:
        try:
            os.close(fd)
        except OSError:
            pass
    while True:
        try:
            batch = connection.recv()
        except (EOFError, OSError):
            return
        convert_batch(batch, connection.send)


class _Worker:
    """One worker process and the batch it converts."""

    def __init__(self, context, inherited):
        self.connection, child_end = context.Pipe()
        self.process = context.Process(target=_worker, daemon=True,
                                       args=(child_end, os.getpid(), inherited + [self.connection.fileno()]))
        self.process.start()
        child_end.close()
        self.batch, self.done, self.since = None, 0, None

    @property
    def current(self):
        return self.batch[self.done]

    def give(self, batch):
        self.batch, self.done, self.since = batch, 0, time.monotonic()
        self.connection.send(batch)

    def kill(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except OSError:
            pass
        try:
            os.kill(self.process.pid, signal.SIGKILL)  # not in its group yet
        except OSError:
            pass
        self.connection.close()


def run_local(batches, jobs, dispatched, arrived, stopping, task_timeout, inherited=()):
    """Runs the batches in `jobs` worker processes. A source whose worker
    ended abruptly is tried once more in another; one that takes longer than
    task_timeout seconds fails with that reason and its worker is ended. The
    rest of such a batch goes to another worker. Between results the run
    stops when stopping has seen a stop signal; inherited: the client's
    descriptors that a worker closes (OUT's lock)."""
    context = multiprocessing.get_context("fork")
    pending = Pending(batches)
    workers = []
    deaths = collections.Counter()

    def start():
        closed = list(inherited) + stopping.fds + [w.connection.fileno() for w in workers]
        workers.append(_Worker(context, closed))

    def lose(worker, reason=None):
        """Ends a worker whose batch did not come back whole; the rest of its
        batch goes back to the queue."""
        workers.remove(worker)
        worker.kill()
        rest = worker.batch[worker.done:] if worker.batch else []
        if rest:
            job = rest[0]
            if reason is None:
                deaths[job.source] += 1
                if deaths[job.source] >= 2:
                    reason = ENDED_ABRUPTLY
            if reason is not None:
                rows.append(lost_row(job, reason))
                rest = rest[1:]
            if rest:
                pending.give_back(rest)

    try:
        while pending or any(w.batch for w in workers):
            while len(workers) < min(jobs, pending.at_least(jobs) + sum(1 for w in workers if w.batch)):
                start()
            for worker in workers:
                if worker.batch is None and pending:
                    batch = pending.take()
                    dispatched(batch)
                    try:
                        worker.give(batch)
                    except OSError:
                        pass  # it ended: its end is read below
            busy = [w for w in workers if w.batch]
            now = time.monotonic()
            wait = min(max(0.0, w.since + task_timeout - now) for w in busy)
            waker = [stopping.waker] if stopping.waker is not None else []
            ready = multiprocessing.connection.wait([w.connection for w in busy] +
                                                    [w.process.sentinel for w in busy] + waker, timeout=wait)
            rows = []
            for worker in busy:
                while worker.batch and worker.connection in ready:
                    try:
                        if not worker.connection.poll():
                            break
                        rows.append(worker.connection.recv())
                    except (EOFError, OSError):
                        lose(worker)
                        break
                    worker.done += 1
                    worker.since = time.monotonic()
                    if worker.done == len(worker.batch):
                        worker.batch = None
                if worker in workers and worker.batch and worker.process.sentinel in ready \
                        and not worker.connection.poll():
                    lose(worker)
            now = time.monotonic()
            for worker in [w for w in workers if w.batch and now - w.since >= task_timeout]:
                lose(worker, timed_out(task_timeout))
            if rows:
                arrived(rows)
            stopping.check()
    finally:
        for worker in workers:
            worker.kill()
        deadline = time.monotonic() + 2
        for worker in workers:  # reaped, unless one cannot end (a hung file system)
            worker.process.join(max(0.0, deadline - time.monotonic()))
