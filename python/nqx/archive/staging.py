"""The staging area OUT/.nqx-archive-staging: the client makes it fresh for
each run (what an interrupted run left is removed) with a token file that
tells workers they see the client's OUT; each batch of conversions writes
into a folder of its own there, removed when the batch ends."""

import contextlib
import os
import shutil
import socket
import tempfile

from .common import CATALOG_TEMPORARIES, STAGING
from .publishing import remove_quietly


def fresh_staging(out):
    """An empty staging folder and a token file in it that workers look
    for: (the folder, the token's name)."""
    staging = os.path.join(out, STAGING)
    if os.path.islink(staging) or os.path.isfile(staging):
        os.unlink(staging)
    elif os.path.isdir(staging):
        shutil.rmtree(staging)
    os.mkdir(staging, 0o700)
    token = f"client.{socket.gethostname()}.{os.getpid()}"
    open(os.path.join(staging, token), "x").close()
    for name in os.listdir(out):
        if name.startswith(CATALOG_TEMPORARIES):  # a catalog made or exported by a run cut short
            remove_quietly(os.path.join(out, name))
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
# task's token, a dot and more: the client sees each task's progress by them.
TASK_FOLDER = "task."


@contextlib.contextmanager
def batch_folder(out_dir, token=None):
    """A folder of the staging area for one batch of conversions, removed
    when the batch ends; named after the task's token when it has one."""
    prefix = f"{TASK_FOLDER}{token}." if token is not None else "worker."
    folder = tempfile.mkdtemp(prefix=f"{prefix}{socket.gethostname()}.{os.getpid()}.",
                              dir=os.path.join(out_dir, STAGING))
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)
