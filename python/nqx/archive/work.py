"""The work of one source, in a worker: hash it, check or convert it into
the batch's staging folder, publish its outputs; its catalog row."""

import dataclasses
import errno
import hashlib
import os
import pickle
import socket
import time

import nqx

from . import index
from .common import CONVERTED, FAILED, REGISTER, TRACE, UP_TO_DATE, Refused, message, os_reason, shown
from .publishing import FolderSyncs, outputs_sound, publish
from .staging import batch_folder, done, empty, stopped
from .walk import open_source


@dataclasses.dataclass
class Job:
    src_dir: str        # absolute
    out_dir: str        # absolute
    source: str         # relative to src_dir
    kind: str
    output: str         # relative to out_dir: the NQX file or the register folder
    record: dict        # the catalog's record of the last conversion, or None
    old_outputs: list   # outputs the catalog names for the source (to tidy away)
    points: list = None  # a register file's [point, direction] of channels 0 and 1
    size: int = 0       # bytes of the source as the walk found it
    index: bool = True  # make the index page's entry of the source
    # Other batches write into the folder of the source's outputs too: the
    # client syncs it when the run ends, not the worker.
    folder_shared: bool = False


def process_batch(jobs, token=None):
    """The rows of a batch of jobs (see convert_batch), pickled in one piece
    (Dask would send a list item by item): the task of a Dask worker, token
    the name of its staging folder."""
    rows = []
    convert_batch(jobs, rows.append, token)
    return pickle.dumps(rows, protocol=pickle.HIGHEST_PROTOCOL)


# Not a column: the folders of OUT (relative) that the worker changed and left
# for the client to sync (FolderSyncs), on the row sent after the changes.
SYNC_LATER = "sync_later"


def convert_batch(jobs, send, token=None):
    """Converts or checks each job of a batch, and hands each row to send once
    the folders that its outputs changed are synced: the rows of the sources
    of one folder go together, after that folder's one sync. With a token
    (a Dask task), the count of sources done is kept beside the staging
    folder for the client to see (staging.done)."""
    if not jobs:
        return
    syncs = FolderSyncs(jobs[0].out_dir)
    host = socket.gethostname()
    held = []
    with batch_folder(jobs[0].out_dir, token) as staging:
        for i, job in enumerate(jobs):
            held.append(process(job, staging, syncs, host))
            if token is not None:
                done(staging, i + 1)
            # A task whose client has stopped ends here (its folders synced all the same).
            last = i + 1 == len(jobs) or token is not None and stopped(staging)
            if last or os.path.dirname(jobs[i + 1].output) != os.path.dirname(job.output):
                syncs.sync(held)
                left = syncs.take_left()
                if left:
                    held[-1][SYNC_LATER] = left
                for row in held:
                    send(row)
                held = []
            if last:
                break


def process(job, staging, syncs, host):
    """Converts or checks one source; the row of its result (a dict of
    COLUMNS; host: this worker's host name). The folders its outputs went
    into are noted in syncs."""
    started = time.perf_counter()
    row = {"source": job.source, "kind": job.kind, "host": host, "outputs": job.old_outputs,
           "points": job.points}
    path = os.path.join(job.src_dir, job.source)
    try:
        try:
            fd = open_source(path)
        except OSError as error:
            raise Refused(message("OPEN", shown(path), os_reason(error)))
        try:
            before = os.fstat(fd)
            row["size"], row["sha256"] = _sha256(fd)
            row.update(mtime_ns=before.st_mtime_ns, ctime_ns=before.st_ctime_ns, inode=before.st_ino)
            record = job.record
            sound = None
            if (record and (record["size"], record["sha256"]) == (row["size"], row["sha256"])
                    and record["outputs"] and (job.kind != REGISTER or record["points"] == job.points)):
                sound = outputs_sound(job.out_dir, record["outputs"])
            if sound is not None:
                row.update(status=UP_TO_DATE, outputs=record["outputs"], output_stats=sound)
                if job.index:
                    kept = record.get(index.ENTRY)
                    row[index.ENTRY] = kept if index.pages_present(job.out_dir, kept) else index.entry(
                        job.out_dir, row["outputs"])
            else:
                outputs, stats = _convert(job, staging, path, fd, before, syncs)
                row.update(status=CONVERTED, outputs=outputs, output_stats=stats)
                if job.index:
                    row[index.ENTRY] = index.entry(job.out_dir, row["outputs"])
        finally:
            os.close(fd)
    except Refused as refusal:
        row.update(status=FAILED, reason=str(refusal))
    except nqx.Error as error:
        row.update(status=FAILED, reason=str(error))
    except OSError as error:
        row.update(status=FAILED, reason=f"{os_reason(error)}" + (f": '{shown(error.filename)}'" if error.filename else ""))
    if row["status"] == FAILED and row["reason"].endswith(_NO_ROOM):
        row["full"] = True  # not a column: tells the client that OUT has no room
    row["seconds"] = round(time.perf_counter() - started, 6)
    return row


# The ends of the reasons of a write that found no room in OUT (a full disk,
# a quota, a file size limit): the sources after it would fail alike.
_NO_ROOM = tuple(nqx._nqx.system_error_text(code) for code in (errno.ENOSPC, errno.EDQUOT, errno.EFBIG))


def _sha256(fd):
    digest = hashlib.sha256()
    size = 0
    while True:
        block = os.read(fd, 1 << 20)
        if not block:
            return size, digest.hexdigest()
        size += len(block)
        digest.update(block)


def _same_file(before, after):
    return ((before.st_dev, before.st_ino, before.st_size, before.st_mtime_ns, before.st_ctime_ns)
            == (after.st_dev, after.st_ino, after.st_size, after.st_mtime_ns, after.st_ctime_ns))


def _convert(job, staging, path, fd, before, syncs):
    """Converts into the staging folder, then renames each file into its
    place; (the outputs written, relative to OUT, and their records)."""
    try:
        final = os.path.join(job.out_dir, job.output)
        try:
            if job.kind == TRACE:
                written = nqx.convert_trace(path, os.path.join(staging, os.path.basename(job.output)), sync_folder=False)
            else:
                written = nqx.convert_registers(path, staging, points=job.points, sync_folder=False)
        except nqx.Error as error:
            # The staging folder is named as the output would be.
            shown_staging = shown(staging)
            shown_final = shown(os.path.dirname(final) if job.kind == TRACE else final)
            raise Refused(str(error).replace(shown_staging, shown_final)) from None
        after = os.stat(path, follow_symlinks=False)
        if not (_same_file(before, os.fstat(fd)) and _same_file(before, after)):
            raise Refused(f"'{shown(path)}' changed while it was converted")
        names = [os.path.basename(w) for w in written]
        return publish(job, staging, names, syncs)  # every file renamed away: the folder is empty again
    except BaseException:
        empty(staging)
        raise


def lost_row(job, reason):
    """The row of a job whose result did not come back."""
    return {"source": job.source, "kind": job.kind, "status": FAILED, "reason": reason,
            "outputs": job.old_outputs, "host": None, "seconds": None, "size": None, "sha256": None}
