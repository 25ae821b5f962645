"""Running the batches as tasks of a Dask cluster whose workers see SRC and
OUT under the same paths. Every wait on the scheduler is bounded: a
scheduler that cannot be reached, or is lost under way, is one error."""

import itertools
import json
import os
import pickle
import re
import socket
import time

import nqx

from .common import STAGING, ArchiveError, os_reason, shown
from .plan import Pending
from .staging import progress, stop_tasks
from .work import lost_row, process_batch

# How long a run waits for the first worker of a Dask cluster.
WORKER_WAIT = 60
# The seconds the scheduler may take to answer (--timeout).
TIMEOUT = 10.0
# How often the run looks at its tasks, its stop signals and the scheduler.
_POLL = 0.2


def _where(address, scheduler_file):
    return f"in the scheduler file '{shown(scheduler_file)}'" if scheduler_file else f"at '{address}'"


def _reachable(address, timeout):
    """Raises ArchiveError at once when nothing listens at a tcp:// address
    (Dask would try again until its timeout), or when it does not answer
    within timeout seconds."""
    match = re.fullmatch(r"tcp://\[?([^\]]*?)\]?:(\d+)", address or "")
    if not match:
        return
    try:
        socket.create_connection((match.group(1), int(match.group(2))), timeout=timeout).close()
    except socket.timeout:
        raise ArchiveError(f"No Dask scheduler at '{address}': no answer within {timeout:g} s") from None
    except OSError as error:
        raise ArchiveError(f"No Dask scheduler at '{address}': {os_reason(error)}") from None


def reachable_scheduler(address=None, scheduler_file=None, timeout=TIMEOUT):
    """Where the scheduler is, as a run shows it ("at ADDRESS"), once it is
    known not to be gone (see _reachable): the address given, or the one in
    the scheduler file (when there is none yet, Dask waits for it when the
    run connects)."""
    if scheduler_file:
        try:
            with open(scheduler_file, encoding="utf-8") as f:
                address = json.load(f)["address"]
        except (OSError, ValueError, KeyError, TypeError):
            return f"of the scheduler file '{shown(scheduler_file)}'"
        if not isinstance(address, str):
            return f"of the scheduler file '{shown(scheduler_file)}'"
    _reachable(address, timeout)
    return f"at {address}"


def connect(address=None, scheduler_file=None, timeout=TIMEOUT):
    """A client of the scheduler at address, or of the one that wrote scheduler_file."""
    if not scheduler_file:
        _reachable(address, timeout)
    try:
        import distributed
    except ImportError as missing:
        raise ArchiveError(f"--scheduler needs Dask's distributed ({missing}; Debian: python3-distributed)")
    _quiet_logs()
    try:
        import dask
        with dask.config.set({"distributed.comm.timeouts.connect": f"{timeout}s"}):
            if scheduler_file:
                client = distributed.Client(scheduler_file=scheduler_file, timeout=timeout, set_as_default=False)
            else:
                client = distributed.Client(address, timeout=timeout, set_as_default=False)
    except Exception as error:  # refused, unreachable, not a scheduler, a bad file or address
        text = str(error).strip() or type(error).__name__
        raise ArchiveError(f"No Dask scheduler {_where(address, scheduler_file)}: {text.splitlines()[0]}") from None
    client.archive_address = getattr(client.scheduler, "address", None) or address or scheduler_file
    return client


def _quiet_logs():
    """Dask's own log lines stay out of the command's output: a problem is
    the command's one line."""
    import logging
    for name in ["distributed", *logging.root.manager.loggerDict]:
        if name == "distributed" or name.startswith("distributed."):
            logging.getLogger(name).setLevel(logging.CRITICAL + 1)


def close_client(client):
    """Closes the client without waiting long for a scheduler that is gone."""
    try:
        client.close(timeout=2)
    except Exception:
        pass


def worker_facts(out_dir, staging_token):
    """What a Dask worker sees: its host, nqx's version, and whether the
    output folder is the client's (its staging folder holds the token)."""
    return {"host": socket.gethostname(), "version": nqx.__version__,
            "shared": os.path.exists(os.path.join(out_dir, STAGING, staging_token))}


def check_workers(client, out_dir, token):
    """The worker threads of the cluster, once every worker is seen to have
    this nqx and to share the output folder."""
    try:
        client.wait_for_workers(1, timeout=WORKER_WAIT)
    except TimeoutError:
        raise ArchiveError(f"No worker joined the Dask scheduler within {WORKER_WAIT} s") from None
    try:
        facts = client.run(worker_facts, out_dir, token)
    except Exception as error:
        raise ArchiveError(f"The Dask workers cannot run nqx.archive: {type(error).__name__}: {error}") from None
    for worker, fact in sorted(facts.items()):
        if fact["version"] != nqx.__version__:
            raise ArchiveError(f"Dask worker {worker} on {fact['host']} has nqx {fact['version']}, "
                               f"this client {nqx.__version__}")
        if not fact["shared"]:
            raise ArchiveError(f"Dask worker {worker} on {fact['host']} does not see the output folder "
                               f"'{shown(out_dir)}' of this client (the source and output folders must be "
                               "on a file system that every worker mounts at the same path)")
    client.archive_hosts = sorted({fact["host"] for fact in facts.values()})
    client.archive_workers = len(facts)
    return sum(client.nthreads().values())


def _task_timed_out(seconds):
    return f"its Dask task made no progress for {seconds:g} s (--task-timeout): given up"


def _task_failed(result):
    """The reason of a task that ended without its rows: result is what Dask
    gave for it (its exception, or (type, exception, traceback))."""
    error = result[1] if isinstance(result, tuple) else result
    return f"its Dask task failed: {type(error).__name__}: {error}".rstrip(": ")


def run_dask(client, batches, dispatched, arrived, threads, stopping, staging, task_timeout, timeout):
    """Runs the batches as tasks of the cluster, a few per worker thread at
    a time, and hands each task's rows over as it ends. A task is given up
    when it has made no progress for task_timeout seconds (a stuck worker:
    no source of it done in that time): the source it was on fails with that
    reason, and its other sources go to another task. The run stops with an
    ArchiveError when the scheduler has not been reachable for timeout
    seconds."""
    import distributed
    pending = Pending(batches)  # taken as there is room: the plan is made as the walk goes
    window = max(2 * threads, 4)
    running = {}        # future: (batch, the token of its staging folder)
    watch = _Watch()
    given_back = set()  # sources of tasks given up, sent again
    avoided = set()     # the workers of tasks given up: stuck, though the scheduler may not know it
    tokens = itertools.count()
    lost_since = None
    last_look = 0.0

    # The results are gathered by the client's own thread as the tasks end, those
    # that end together in one exchange with the scheduler.
    finished = distributed.as_completed(loop=client.loop, with_results=True, raise_errors=False)

    def submit():
        while pending and len(running) < window:
            batch = pending.take()
            dispatched(batch)
            token = str(next(tokens))
            future = client.submit(process_batch, batch, token, pure=False, workers=_healthy(client, avoided))
            running[future] = batch, token
            finished.add(future)

    try:
        submit()
        while running or pending:
            deadline = time.monotonic() + _POLL
            while not finished.has_ready() and time.monotonic() < deadline and stopping.signum is None:
                time.sleep(0.01)
            rows = []
            for future, result in finished.next_batch(block=False):
                batch, _ = running.pop(future, (None, None))
                if batch is None:
                    continue  # given up on already
                watch.forget(future)
                if isinstance(result, bytes):
                    # The task's rows, gathered: they hold whatever became of the
                    # future since (its worker lost after the gather makes it "lost").
                    rows.extend(pickle.loads(result))
                elif client.status != "running":  # the scheduler lost: sent again if it comes back
                    pending.give_back(batch)
                else:  # a task that could not run: its workers lost, the connection gone
                    rows.extend(lost_row(job, _task_failed(result)) for job in batch)
            now = time.monotonic()
            if client.status == "running":
                lost_since = None
                if now - last_look >= 1:
                    last_look = now
                    for job, rest, worker in _give_up_stuck(client, running, watch, staging, task_timeout, now):
                        if worker is not None:
                            avoided.add(worker)
                        if job is not None:
                            rows.append(lost_row(job, _task_timed_out(task_timeout)))
                        # The rest goes to another task, once: a source given back before fails.
                        again = [j for j in rest if j.source not in given_back]
                        rows.extend(lost_row(j, _task_timed_out(task_timeout)) for j in rest if j.source in given_back)
                        given_back.update(j.source for j in again)
                        if again:
                            pending.give_back(again)
            else:
                lost_since = lost_since or now
                if now - lost_since >= timeout:
                    raise ArchiveError(f"Lost the Dask scheduler at '{client.archive_address}': "
                                       f"no answer for {timeout:g} s")
            if rows:
                arrived(rows)
            stopping.check()
            if client.status == "running":
                submit()
    finally:
        if running:
            try:
                client.cancel(list(running))
            except Exception:
                pass
            stop_tasks(staging)  # a task that has begun runs on: it ends after its current source


def _healthy(client, avoided):
    """The workers that tasks go to: all (None) but those avoided, unless that
    leaves none."""
    if not avoided:
        return None
    try:
        workers = set(client.scheduler_info()["workers"]) - avoided
    except Exception:
        return None
    return sorted(workers) or None


class _Watch:
    """When each task, and each worker, was last seen to make progress."""

    def __init__(self):
        self.tasks = {}     # future: [since when, its progress then]
        self.workers = {}   # worker: [since when, the progress of its tasks then]

    def forget(self, future):
        self.tasks.pop(future, None)


def _give_up_stuck(client, running, watch, staging, task_timeout, now):
    """(job, jobs, worker) of the tasks that have made no progress for
    task_timeout seconds (cancelled here), counted from when the scheduler
    was first seen to have them on a worker: the job each was stuck on (None
    for a task that waited on its worker, behind a stuck one) and the rest
    of its jobs, and the worker that had it. A task that has started counts
    from its own last progress, one that waits on its worker from the
    worker's."""
    try:
        processing = client.processing()
    except Exception:
        return []
    marks = progress(staging)
    futures = {future.key: future for future in running}
    where = {}
    for worker, keys in processing.items():
        held = [futures[key] for key in keys if key in futures]
        where.update((future, worker) for future in held)
        seen = sorted(marks[running[f][1]][0] for f in held if running[f][1] in marks)
        if watch.workers.get(worker, [None, None])[1] != seen:
            watch.workers[worker] = [now, seen]
    stuck = []
    for future in list(running):
        batch, token = running[future]
        worker = where.get(future)
        if future not in watch.tasks:
            if worker is None:
                continue  # waiting at the scheduler
            watch.tasks[future] = [now, None]
        since, mark = watch.tasks[future]
        found, done = marks.get(token, (None, 0))
        if found != mark:
            watch.tasks[future] = [now, found]
            continue
        if mark is None and worker is not None:
            since = max(since, watch.workers[worker][0])
        if now - since > task_timeout:
            del running[future]
            watch.forget(future)
            try:
                client.cancel([future])
            except Exception:
                pass
            if found is None or done >= len(batch):
                stuck.append((None, batch, worker))
            else:
                # Those done before it: their rows were lost with the task.
                stuck.append((batch[done], batch[:done] + batch[done + 1:], worker))
    return stuck
