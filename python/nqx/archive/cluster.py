"""Running the batches as tasks of a Dask cluster whose workers see SRC and
OUT under the same paths."""

import os
import socket

import nqx

from .common import STAGING, ArchiveError, shown
from .work import lost_row, process_batch

# How long a run waits for the first worker of a Dask cluster.
WORKER_WAIT = 60


def connect(address=None, scheduler_file=None):
    """A client of the scheduler at address, or of the one that wrote scheduler_file."""
    import logging
    logging.getLogger("distributed").setLevel(logging.ERROR)
    try:
        import distributed
    except ImportError as missing:
        raise ArchiveError(f"--scheduler needs Dask's distributed ({missing}; Debian: python3-distributed)")
    try:
        if scheduler_file:
            return distributed.Client(scheduler_file=scheduler_file, timeout=30, set_as_default=False)
        return distributed.Client(address, timeout=30, set_as_default=False)
    except (OSError, TimeoutError, ValueError) as error:
        where = f"in the scheduler file '{shown(scheduler_file)}'" if scheduler_file else f"at '{address}'"
        raise ArchiveError(f"No Dask scheduler {where}: {error}")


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
        raise ArchiveError(f"No worker joined the Dask scheduler within {WORKER_WAIT} s")
    try:
        facts = client.run(worker_facts, out_dir, token)
    except Exception as error:
        raise ArchiveError(f"The Dask workers cannot run nqx.archive: {type(error).__name__}: {error}")
    for worker, fact in sorted(facts.items()):
        if fact["version"] != nqx.__version__:
            raise ArchiveError(f"Dask worker {worker} on {fact['host']} has nqx {fact['version']}, "
                               f"this client {nqx.__version__}")
        if not fact["shared"]:
            raise ArchiveError(f"Dask worker {worker} on {fact['host']} does not see the output folder "
                               f"'{shown(out_dir)}' of this client (the source and output folders must be "
                               "on a file system that every worker mounts at the same path)")
    return sum(client.nthreads().values())


def run_dask(client, batches, dispatched, arrived, threads):
    """Runs the batches as tasks of the cluster, a few per worker thread at
    a time, and hands each result over as it arrives."""
    import distributed
    pending = iter(batches)  # taken as there is room: the plan is made as the walk goes
    window = max(2 * threads, 4)
    running = {}
    finished = distributed.as_completed(loop=client.loop)

    def submit():
        while len(running) < window:
            batch = next(pending, None)
            if batch is None:
                return
            dispatched(batch)
            future = client.submit(process_batch, batch, pure=False)
            running[future] = batch
            finished.add(future)

    submit()
    try:
        for future in finished:
            batch = running.pop(future)
            try:
                arrived(future.result())
            except Exception as error:  # a task that could not run: its workers lost, the connection gone
                reason = f"its Dask task failed: {type(error).__name__}: {error}".rstrip(": ")
                arrived([lost_row(job, reason) for job in batch])
            submit()
    finally:
        if running:
            client.cancel(list(running))
