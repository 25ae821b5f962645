"""The walk of SRC: every file under it, recognised as the converters read
it, links not followed, OUT left out."""

import dataclasses
import errno
import os
import stat

from .. import _nqx
from .common import FAILED, OTHER, SKIPPED, TRACE, ArchiveError, message, os_reason, shown


def kind_of_head(head):
    """TRACE, REGISTER or None: what the converters make of a file that holds
    these bytes (their own code decides it)."""
    return _nqx.source_kind_of_bytes(bytes(head))


def open_source(path):
    """A descriptor of the regular file at path, never through a link and
    without blocking on a FIFO; OSError otherwise."""
    fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        raise OSError(errno.EINVAL, "not a regular file")
    return fd


def output_of(source, kind):
    """The NQX file (trace) or folder (register file) that mirrors source,
    both relative."""
    folder, slash, name = source.rpartition("/")
    dot = name.rfind(".")
    stem = name[:dot] if 0 < dot < len(name) - 1 else name  # as PurePosixPath.with_suffix takes it
    return folder + slash + stem + (".nqx" if kind == TRACE else "")


@dataclasses.dataclass
class Entry:
    source: str                 # relative to SRC
    kind: str = OTHER
    status: str = None          # SKIPPED or FAILED when decided by the walk
    reason: str = None
    output: str = None          # relative to OUT, for a source to convert
    info: os.stat_result = None  # of a regular file, as the walk found it


_FILE_TYPES = ((stat.S_ISFIFO, "a FIFO"), (stat.S_ISSOCK, "a socket"), (stat.S_ISCHR, "a character device"),
               (stat.S_ISBLK, "a block device"))


def walk(src_dir, skip_folder, filters=None):
    """Every file under src_dir that filters take (all without them) as an
    Entry, in name order, the files of one folder one after another; a
    regular file's Entry holds its status (os.stat_result) and is not yet
    recognised (classify). skip_folder is the (device, inode) of a folder not
    to enter (the output folder); a folder that filters exclude is not
    entered either."""
    pending = [""]
    while pending:
        folder = pending.pop()
        try:
            with os.scandir(os.path.join(src_dir, folder)) as it:
                items = sorted(it, key=lambda e: e.name)
        except OSError as error:
            if not folder:
                raise ArchiveError(f"Folder open of '{shown(src_dir)}' failed: {os_reason(error)}")
            yield Entry(folder, status=FAILED,
                        reason=f"Folder open of '{shown(os.path.join(src_dir, folder))}' failed: {os_reason(error)}")
            continue
        subfolders = []
        for item in items:
            source = os.path.join(folder, item.name)
            try:
                info = item.stat(follow_symlinks=False)
            except OSError as error:
                yield Entry(source, status=FAILED, reason=f"File status of '{shown(item.path)}' failed: {os_reason(error)}")
                continue
            if filters and not filters.takes(source, is_folder=stat.S_ISDIR(info.st_mode)):
                continue
            if stat.S_ISLNK(info.st_mode):
                yield Entry(source, status=SKIPPED, reason="a symbolic link, not followed")
            elif stat.S_ISDIR(info.st_mode):
                if (info.st_dev, info.st_ino) != skip_folder:
                    subfolders.append(source)
            elif stat.S_ISREG(info.st_mode):
                yield Entry(source, info=info)
            else:
                what = next((name for test, name in _FILE_TYPES if test(info.st_mode)), "not a regular file")
                yield Entry(source, status=SKIPPED, reason=f"not a regular file: {what}")
        pending.extend(reversed(subfolders))


def classify(src_dir, entry):
    """Recognises the regular file of entry (an Entry, or the source's path
    relative to src_dir) as the converters read it: the Entry becomes one to
    convert (its kind and output set), or one skipped or failed."""
    if isinstance(entry, str):
        entry = Entry(entry)
    path = os.path.join(src_dir, entry.source)
    try:
        fd = open_source(path)
    except OSError as error:
        entry.status, entry.reason = FAILED, message("OPEN", shown(path), os_reason(error))
        return entry
    try:
        kind = _nqx.source_kind(fd)
    finally:
        os.close(fd)
    if kind is None:
        entry.status, entry.reason = SKIPPED, "not a trace or register file"
    else:
        entry.kind, entry.output = kind, output_of(entry.source, kind)
    return entry
