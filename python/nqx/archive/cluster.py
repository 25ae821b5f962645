"""Running the batches as tasks of a Dask cluster whose workers see SRC and
OUT under the same paths. Every wait on the scheduler is bounded: a
scheduler that cannot be reached, or is lost under way, is one error."""

import json
import os
import re
import socket
import time

import nqx

from .common import STAGING, ArchiveError, os_reason, shown
from .plan import Pending
from .work import lost_row, process_batch

# How long a run waits for the first worker of a Dask cluster.
WORKER_WAIT = 60
# The seconds the scheduler may take to answer (--timeout).
TIMEOUT = 10.0
# How often the run looks at its tasks, its stop signals and the scheduler.
_POLL = 0.2
# How long one look waits for the result of a finished task.
_GATHER = 1.0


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


def _task_timed_out(seconds, count):
    return (f"its Dask task of {count} sources took longer than {count} x {seconds:g} s (--task-timeout): "
            "given up")


def run_dask(client, batches, dispatched, arrived, threads, stopping, task_timeout, timeout):
    """Runs the batches as tasks of the cluster, a few per worker thread at
    a time, and hands each result over as it arrives. A task is given up
    when it has run longer than task_timeout seconds per source (a stuck
    worker); the run stops with an ArchiveError when the scheduler has not
    been reachable for timeout seconds."""
    import distributed
    pending = Pending(batches)  # taken as there is room: the plan is made as the walk goes
    window = max(2 * threads, 4)
    running = {}        # future: batch
    started = {}        # future: when the scheduler was first seen to run it
    lost_since = None
    last_look = 0.0

    finished = distributed.as_completed(loop=client.loop)

    def submit():
        while pending and len(running) < window:
            batch = pending.take()
            dispatched(batch)
            future = client.submit(process_batch, batch, pure=False)
            running[future] = batch
            finished.add(future)

    try:
        submit()
        while running or pending:
            deadline = time.monotonic() + _POLL
            while not finished.has_ready() and time.monotonic() < deadline and stopping.signum is None:
                time.sleep(0.01)
            done = finished.next_batch(block=False) if finished.has_ready() else ()
            rows = []
            for future in done:
                if future not in running:
                    continue  # given up on already
                try:
                    result = future.result(timeout=_GATHER)
                except (TimeoutError, distributed.TimeoutError):
                    # Its worker is out of reach for now: Dask gives the result when
                    # the worker is back, or computes it again elsewhere.
                    finished.add(future)
                    continue
                except Exception as error:  # a task that could not run: its workers lost, the connection gone
                    batch = running.pop(future)
                    started.pop(future, None)
                    if client.status != "running":  # the scheduler lost: sent again if it comes back
                        pending.give_back(batch)
                        continue
                    reason = f"its Dask task failed: {type(error).__name__}: {error}".rstrip(": ")
                    rows.extend(lost_row(job, reason) for job in batch)
                    continue
                running.pop(future)
                started.pop(future, None)
                rows.extend(result)
            now = time.monotonic()
            if client.status == "running":
                lost_since = None
                if now - last_look >= 1:
                    last_look = now
                    rows.extend(_give_up_stuck(client, running, started, task_timeout, now))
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


def _give_up_stuck(client, running, started, task_timeout, now):
    """The rows of the tasks that have run too long (cancelled here), from
    when the scheduler was first seen to have them on a worker."""
    try:
        processing = {key for keys in client.processing().values() for key in keys}
    except Exception:
        return []
    rows = []
    for future in list(running):
        if future.key in processing:
            started.setdefault(future, now)
        since = started.get(future)
        batch = running[future]
        if since is not None and now - since > task_timeout * len(batch):
            del running[future]
            del started[future]
            try:
                client.cancel([future])
            except Exception:
                pass
            rows.extend(lost_row(job, _task_timed_out(task_timeout, len(batch))) for job in batch)
    return rows
