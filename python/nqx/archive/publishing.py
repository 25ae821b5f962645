"""Putting outputs into OUT: folders opened link-safe (never through a
symbolic link), files renamed into their place whole, folders synced, and
the check that a catalog's outputs are there and sound."""

import contextlib
import errno
import os
import pathlib
import stat

import nqx

from .common import CONVERTED, FAILED, TRACE, Refused, shown


def remove_quietly(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def sync_folder(path_or_fd):
    """Syncs a folder (a path or a descriptor); a file system that cannot
    sync folders is let be."""
    fd = os.open(path_or_fd, os.O_RDONLY | os.O_DIRECTORY) if isinstance(path_or_fd, str) else path_or_fd
    try:
        os.fsync(fd)
    except OSError as error:
        if error.errno not in (errno.EINVAL, errno.EROFS):
            raise
    finally:
        if fd is not path_or_fd:
            os.close(fd)


def split(relative):
    """The parts of a path relative to OUT."""
    return pathlib.PurePosixPath(relative).parts


def open_folder(out_dir, parts, create, made=None):
    """A descriptor of OUT/parts..., each part a real folder (made when
    create is true; made then gets the folder, relative to OUT, in which
    each was made), never a symbolic link: nothing is written through one."""
    fd = os.open(out_dir, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        for i, part in enumerate(parts):
            flags = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
            try:
                try:
                    inner = os.open(part, flags, dir_fd=fd)
                except FileNotFoundError:
                    if not create:
                        raise
                    with contextlib.suppress(FileExistsError):  # another worker's at the same moment
                        os.mkdir(part, dir_fd=fd)
                        if made is not None:
                            made.append("/".join(parts[:i]))
                    inner = os.open(part, flags, dir_fd=fd)
            except OSError as error:
                where = os.path.join(out_dir, *parts[:i + 1])
                if error.errno in (errno.ENOTDIR, errno.ELOOP) and os.path.islink(where):
                    raise Refused(f"'{shown(where)}' is a symbolic link: not writing through it")
                if error.errno == errno.ENOTDIR:
                    raise Refused(f"'{shown(where)}' is not a folder")
                raise
            os.close(fd)
            fd = inner
        return fd
    except BaseException:
        os.close(fd)
        raise


def outputs_sound(out_dir, outputs):
    """The records ([size, mtime_ns, ctime_ns, inode]) of the outputs when
    every one is a regular file (no link) that checks sound, else None."""
    records = []
    for output in outputs:
        *folders, name = split(output)
        try:
            folder = open_folder(out_dir, folders, create=False)
        except (OSError, Refused):
            return None
        try:
            fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=folder)
        except OSError:
            return None
        finally:
            os.close(folder)
        try:
            info = os.fstat(fd)
            if not stat.S_ISREG(info.st_mode) or nqx.check(f"/proc/self/fd/{fd}"):
                return None
            records.append([info.st_size, info.st_mtime_ns, info.st_ctime_ns, info.st_ino])
        except nqx.Error:
            return None
        finally:
            os.close(fd)
    return records


def publish(job, staging, names, syncs):
    """Renames the files names of the staging folder into the place of the
    job's output, removes what an earlier conversion of the source wrote and
    this one did not; (the outputs, relative to OUT, and their records). The
    folders that changed are noted in syncs."""
    parts = split(job.output)
    if job.kind == TRACE:
        folder_parts, folder_output = parts[:-1], os.path.dirname(job.output)
    else:
        folder_parts, folder_output = parts, job.output
    made = []
    folder = open_folder(job.out_dir, folder_parts, create=True, made=made)
    syncs.changed(job, [folder_output, *made])
    try:
        records = []
        for name in names:
            os.rename(os.path.join(staging, name), name, dst_dir_fd=folder)
            info = os.stat(name, dir_fd=folder, follow_symlinks=False)
            records.append([info.st_size, info.st_mtime_ns, info.st_ctime_ns, info.st_ino])
        outputs = [os.path.join(folder_output, name) for name in names]
        # Files of an earlier conversion of this source that this one did not write.
        for old in job.old_outputs:
            if old not in outputs and os.path.dirname(old) == folder_output:
                try:
                    if not stat.S_ISDIR(os.lstat(os.path.basename(old), dir_fd=folder).st_mode):
                        os.unlink(os.path.basename(old), dir_fd=folder)
                except FileNotFoundError:
                    pass
        # The folder is synced once the batch is done with it (FolderSyncs):
        # until then a power cut may cost a new name, which the next run puts back.
    finally:
        os.close(folder)
    return outputs, records


def sync_in(out_dir, folder):
    """Syncs OUT/folder (relative), opened link-safe."""
    fd = open_folder(out_dir, split(folder) if folder else (), create=False)
    try:
        sync_folder(fd)
    finally:
        os.close(fd)


def deepest_first(folders):
    """Folders (relative to OUT) in the order to sync them: a folder before
    the one that holds it."""
    return sorted(set(folders), key=lambda f: (-f.count("/") - bool(f), f))


class FolderSyncs:
    """The folders of OUT (relative) that a worker's renames and new folders
    changed. Those that the batch alone fills (a register file's folder, a
    source folder whose jobs are all in the batch) are synced by the worker
    once it is done with them; the others (a folder that holds new folders,
    one that other batches fill too) are left for the client to sync once,
    when the run ends."""

    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.folders = set()
        self.left = set()

    def changed(self, job, folders):
        """Notes the folders that a job changes."""
        own = os.path.dirname(job.output)
        for folder in folders:
            if folder == job.output or folder == own and not job.folder_shared:
                self.folders.add(folder)
            else:
                self.left.add(folder)

    def sync(self, rows):
        """Syncs each folder the batch alone fills, the deepest first; a
        folder that cannot be synced fails the rows whose outputs lie in it
        (they are converted again by the next run)."""
        for folder in deepest_first(self.folders):
            try:
                sync_in(self.out_dir, folder)
            except (OSError, Refused) as error:
                reason = (f"Folder sync of '{shown(os.path.join(self.out_dir, folder))}' failed: "
                          f"{error.strerror or error}" if isinstance(error, OSError) else str(error))
                for row in rows:
                    if row.get("status") == CONVERTED and any(os.path.dirname(o) == folder for o in row["outputs"]):
                        row.update(status=FAILED, reason=reason)
        self.folders = set()

    def take_left(self):
        """The folders left for the client since the last call."""
        left, self.left = sorted(self.left), set()
        return left
