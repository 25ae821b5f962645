"""The staging area OUT/.nqx-archive-staging: the client makes it fresh for
each run (what an interrupted run left is removed) with a token file that
tells workers they see the client's OUT; each batch of conversions writes
into a folder of its own there, removed when the batch ends."""

import contextlib
import os
import shutil
import socket
import tempfile
import time

from .common import CATALOG_TEMPORARIES, STAGING
from .publishing import remove_quietly


def remove_leftovers(out):
    """Removes what a run cut short left in OUT: its staging folder, and a
    catalog made or exported under a temporary name."""
    staging = os.path.join(out, STAGING)
    if os.path.islink(staging) or os.path.isfile(staging):
        os.unlink(staging)
    elif os.path.isdir(staging):
        shutil.rmtree(staging)
    for name in os.listdir(out):
        if name.startswith(CATALOG_TEMPORARIES):
            remove_quietly(os.path.join(out, name))


def fresh_staging(out):
    """An empty staging folder and a token file in it that workers look
    for: (the folder, the token's name)."""
    remove_leftovers(out)
    staging = os.path.join(out, STAGING)
    os.mkdir(staging, 0o700)
    token = f"client.{socket.gethostname()}.{os.getpid()}"
    open(os.path.join(staging, token), "x").close()
    return staging, token


def empty(folder):
    """Removes everything in folder."""
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, ignore_errors=True)
        else:
            remove_quietly(path)


# The staging folders of the tasks of a Dask cluster are named TASK_FOLDER, the
# task's token, a dot and more; beside each lies a file of the same name and
# PROGRESS whose modification time (in ns) counts the sources done: the client
# sees by it how far each task is (a count, never compared with a clock).
TASK_FOLDER = "task."
PROGRESS = ".progress"


@contextlib.contextmanager
def batch_folder(out_dir, token=None):
    """A folder of the staging area for one batch of conversions, removed
    when the batch ends; named after the task's token when it has one, and
    then with its count of sources done beside it (see done)."""
    prefix = f"{TASK_FOLDER}{token}." if token is not None else "worker."
    folder = tempfile.mkdtemp(prefix=f"{prefix}{socket.gethostname()}.{os.getpid()}.",
                              dir=os.path.join(out_dir, STAGING))
    try:
        if token is not None:
            os.close(os.open(folder + PROGRESS, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600))
            done(folder, 0)
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        if token is not None:
            remove_quietly(folder + PROGRESS)


# In the staging area once the client has stopped with tasks still running:
# each ends after the source it is on (the client cannot stop a Dask task).
STOPPED = "stopped"
# How long a client that stops waits for such tasks to end.
WIND_DOWN = 2.0


def stop_tasks(staging):
    """Tells the tasks still writing into the staging area to end after the
    source each is on, and waits up to WIND_DOWN seconds for them; True when
    none is left."""
    try:
        os.close(os.open(os.path.join(staging, STOPPED), os.O_WRONLY | os.O_CREAT | os.O_CLOEXEC, 0o600))
    except OSError:
        return False
    deadline = time.monotonic() + WIND_DOWN
    while progress(staging):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def stopped(folder):
    """True when the client has stopped (see stop_tasks); folder: a batch's staging folder."""
    return os.path.exists(os.path.join(os.path.dirname(folder), STOPPED))


def done(folder, count):
    """Notes that count sources of the batch of this staging folder are done."""
    try:
        os.utime(folder + PROGRESS, ns=(count, count))
    except OSError:
        pass  # the client then sees no progress


def progress(staging):
    """{token: (what the progress files of its task show, the most sources
    one of them counts done)} of the tasks writing into the staging area."""
    found = {}
    try:
        with os.scandir(staging) as entries:
            for entry in entries:
                if entry.name.startswith(TASK_FOLDER) and entry.name.endswith(PROGRESS):
                    try:
                        count = entry.stat(follow_symlinks=False).st_mtime_ns
                    except OSError:
                        continue  # its task has just ended
                    token = entry.name[len(TASK_FOLDER):].partition(".")[0]
                    found.setdefault(token, []).append((entry.name, count))
    except OSError:
        pass
    return {token: (tuple(sorted(counts)), max(count for _, count in counts)) for token, counts in found.items()}
