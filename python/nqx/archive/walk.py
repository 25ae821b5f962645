"""The walk of SRC: every file under it, recognised by its first bytes, links
not followed, OUT left out."""

import dataclasses
import errno
import os
import pathlib
import stat

from .common import FAILED, OTHER, REGISTER, SKIPPED, TRACE, ArchiveError, os_reason, shown


def kind_of_head(head):
    """TRACE, REGISTER or None, from the first 64 bytes of a file."""
    # Trace, binary form: encoding 0x0501 in bytes 2-3, file type 0x00040000.
    if len(head) >= 12 and head[2:4] == b"\x05\x01" and head[8:12] == b"\x00\x04\x00\x00":
        return TRACE
    # Trace, text form: one field per line, encoding 1282, file type 262144.
    fields = head.split(b"\r\n")
    if len(fields) > 5 and fields[1] == b"1282" and fields[4] == b"262144":
        return TRACE
    # Register file: an entry header of a printable name (register number and
    # extension), a header size of at least its 30 bytes, a graph size of at
    # least the 182-byte graph block.
    if len(head) >= 30 and all(32 <= c < 127 for c in head[:10]) and head[:1].isdigit():
        header_size = int.from_bytes(head[16:18], "little", signed=True)
        graph_size = int.from_bytes(head[28:30], "little", signed=True)
        if header_size >= 30 and graph_size >= 182:
            return REGISTER
    return None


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
    path = pathlib.PurePosixPath(source)
    return str(path.with_suffix(".nqx") if kind == TRACE else path.with_suffix(""))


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
    """Recognises the regular file of entry by its first bytes: the entry
    becomes one to convert (its kind and output set), or one skipped or
    failed."""
    path = os.path.join(src_dir, entry.source)
    try:
        fd = open_source(path)
        try:
            head = os.read(fd, 64)
        finally:
            os.close(fd)
    except OSError as error:
        entry.status, entry.reason = FAILED, f"File open of '{shown(path)}' failed: {os_reason(error)}"
        return entry
    kind = kind_of_head(head)
    if kind is None:
        entry.status, entry.reason = SKIPPED, "not a trace or register file"
    else:
        entry.kind, entry.output = kind, output_of(entry.source, kind)
    return entry
