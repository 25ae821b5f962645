"""Running the batches in local worker processes."""

import concurrent.futures

from .signals import worker_signals
from .work import lost_row, process_batch


def run_local(batches, jobs, dispatched, arrived, stopping):
    """Runs the batches in `jobs` worker processes, at most a few ahead; a
    batch whose worker process ended abruptly is tried once more. stopping
    holds a stop back while a worker process starts and while the pool ends."""
    batches = iter(batches)  # taken as there is room: the plan is made as the walk goes
    retries = []             # batches to try again
    tries = {}

    def take():
        return retries.pop() if retries else next(batches, None)

    more = True
    while more:
        pool = concurrent.futures.ProcessPoolExecutor(max_workers=jobs, initializer=worker_signals)
        running = {}
        broken = False
        try:
            while not broken:
                while more and len(running) < 2 * jobs:
                    batch = take()
                    if batch is None:
                        more = False
                        break
                    dispatched(batch)
                    with stopping.held_back():  # may start a worker process
                        running[pool.submit(process_batch, batch)] = batch
                if not running:
                    break
                done, _ = concurrent.futures.wait(running, return_when=concurrent.futures.FIRST_COMPLETED)
                for future in done:
                    finished = running.pop(future)
                    try:
                        arrived(future.result())
                    except concurrent.futures.process.BrokenProcessPool:
                        broken = True
                        running[future] = finished
            if broken:
                lost = []
                for future, batch in running.items():
                    if future.done() and not future.exception():
                        arrived(future.result())
                        continue
                    key = id(batch)
                    tries[key] = tries.get(key, 0) + 1
                    if tries[key] < 2:
                        retries.append(batch)
                    else:
                        lost.extend(batch)
                if lost:
                    arrived([lost_row(job, "the worker process converting it ended abruptly") for job in lost])
                more = True
        finally:
            # The workers end now: idle when the work is done, or stopped, when
            # what they published is whole and the rows of what they did not
            # finish say so. (Waiting for them to take their leave could wait
            # for ever: one killed while idle may hold the lock of the queue
            # the others read their leave from.)
            with stopping.held_back():
                for worker in list((getattr(pool, "_processes", None) or {}).values()):
                    worker.terminate()
                pool.shutdown(wait=True, cancel_futures=True)
