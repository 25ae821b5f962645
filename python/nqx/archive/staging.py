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


@contextlib.contextmanager
def batch_folder(out_dir):
    """A folder of the staging area for one batch of conversions, removed
    when the batch ends."""
    folder = tempfile.mkdtemp(prefix=f"worker.{socket.gethostname()}.{os.getpid()}.",
                              dir=os.path.join(out_dir, STAGING))
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)
