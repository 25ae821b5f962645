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
    """Every file under src_dir that filters take (all without them), a
    folder at a time: for each folder, a list of (source relative to src_dir,
    its os.stat_result, status, reason) in name order. A regular file has its
    status None (not yet recognised: classify) and its os.stat_result;
    anything else is decided here, SKIPPED or FAILED with its reason (and no
    os.stat_result). skip_folder is the (device, inode) of a folder not to
    enter (the output folder); a folder that filters exclude is not entered
    either."""
    pending = [""]
    while pending:
        folder = pending.pop()
        try:
            with os.scandir(os.path.join(src_dir, folder)) as it:
                items = sorted(it, key=lambda e: e.name)
        except OSError as error:
            if not folder:
                raise ArchiveError(f"Folder open of '{shown(src_dir)}' failed: {os_reason(error)}")
            yield [(folder, None, FAILED,
                    f"Folder open of '{shown(os.path.join(src_dir, folder))}' failed: {os_reason(error)}")]
            continue
        prefix = folder + "/" if folder else ""
        files, subfolders = [], []
        for item in items:
            source = prefix + item.name
            try:
                info = item.stat(follow_symlinks=False)
            except OSError as error:
                files.append((source, None, FAILED, f"File status of '{shown(item.path)}' failed: {os_reason(error)}"))
                continue
            mode = info.st_mode
            if filters and not filters.takes(source, is_folder=stat.S_ISDIR(mode)):
                continue
            if stat.S_ISREG(mode):
                files.append((source, info, None, None))
            elif stat.S_ISDIR(mode):
                if (info.st_dev, info.st_ino) != skip_folder:
                    subfolders.append(source)
            elif stat.S_ISLNK(mode):
                files.append((source, None, SKIPPED, "a symbolic link, not followed"))
            else:
                what = next((name for test, name in _FILE_TYPES if test(mode)), "not a regular file")
                files.append((source, None, SKIPPED, f"not a regular file: {what}"))
        if files:
            yield files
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
