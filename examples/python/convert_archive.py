#!/usr/bin/env python3
"""Converts every KV 48270D trace file and KV 4710D register file under a
directory tree into NQX files in a mirror tree.

    convert_archive.py SRC_DIR OUT_DIR [-j N]

Files are recognised by their content, whatever their names. A trace file
a/b/run.trc gives OUT_DIR/a/b/run.nqx; a register file a/b/day1.dat gives the
folder OUT_DIR/a/b/day1/ with one <register number>.DAT per register. Outputs
newer than their source are left as they are, so an interrupted run picks up
where it stopped. The conversions run in N worker processes (default: one per
processor); the summary at the end names every file that failed and why, and
the exit status is 1 when any did.

Needs the nqx module (PYTHONPATH=<build>/python or the installed package);
shows a progress bar when tqdm is installed, plain counts otherwise.
"""

import argparse
import concurrent.futures
import os
import pathlib
import stat
import sys

try:
    import nqx
except ImportError as missing:
    sys.exit(f"convert_archive.py: {missing}: put the nqx package on PYTHONPATH (<build>/python or "
             "<prefix>/lib/python3/dist-packages) and run the python3 it was built for")

TRACE, REGISTERS = "trace", "registers"


def first_bytes(path, count):
    """The first bytes of a regular file; None for anything else. Opened
    without blocking, so that a FIFO or a device in the tree cannot hold the
    run up."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except OSError:
        return None
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        return f.read(count)


def kind_of(path):
    """TRACE, REGISTERS or None, from the first bytes of the file."""
    try:
        head = first_bytes(path, 64)
    except OSError:
        return None
    if head is None:
        return None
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
            return REGISTERS
    return None


def output_of(source, kind, src_dir, out_dir):
    """The NQX file (trace) or folder (register file) that mirrors source."""
    mirrored = out_dir / source.relative_to(src_dir)
    return mirrored.with_suffix(".nqx") if kind == TRACE else mirrored.with_suffix("")


def up_to_date(source, kind, output):
    """True when every output exists and is newer than its source."""
    source_time = source.stat().st_mtime
    if kind == TRACE:
        return output.is_file() and output.stat().st_mtime > source_time
    outputs = list(output.glob("*.DAT")) if output.is_dir() else []
    return bool(outputs) and all(p.stat().st_mtime > source_time for p in outputs)


def convert(job):
    """Runs in a worker process: (source, outputs written, error or None)."""
    source, kind, output = job
    try:
        if kind == TRACE:
            output.parent.mkdir(parents=True, exist_ok=True)
            return source, nqx.convert_trace(source, output, overwrite=True), None
        output.mkdir(parents=True, exist_ok=True)
        try:
            return source, nqx.convert_registers(source, output, overwrite=True), None
        finally:
            if not any(output.iterdir()):
                output.rmdir()  # nothing written: no folder either
    except (nqx.Error, OSError) as error:
        return source, [], str(error)


def find_jobs(src_dir, out_dir):
    """(jobs to run, count of sources up to date) for every recognised file."""
    jobs, current, claimed = [], 0, {}
    for root, directories, names in os.walk(src_dir):
        directories.sort()
        if pathlib.Path(root).resolve() == out_dir.resolve():
            directories.clear()  # an output tree inside the sources is not read
            continue
        for name in sorted(names):
            source = pathlib.Path(root) / name
            kind = kind_of(source)
            if kind is None:
                continue
            output = output_of(source, kind, src_dir, out_dir)
            if output in claimed:
                jobs.append((source, kind, None, f"its output {output} is also that of {claimed[output]}"))
                continue
            claimed[output] = source
            if up_to_date(source, kind, output):
                current += 1
            else:
                jobs.append((source, kind, output, None))
    return jobs, current


def progress(total):
    """A callable that counts one finished job, and one that ends the display."""
    try:
        from tqdm import tqdm
    except ImportError:
        done = [0]

        def step():
            done[0] += 1
            print(f"{done[0]}/{total} converted", file=sys.stderr, flush=True)

        return step, lambda: None
    bar = tqdm(total=total, unit="file", file=sys.stderr)
    return (lambda: bar.update(1)), bar.close


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("src_dir", type=pathlib.Path)
    parser.add_argument("out_dir", type=pathlib.Path)
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1,
                        help="worker processes (default: one per processor)")
    args = parser.parse_args()
    if not args.src_dir.is_dir():
        sys.exit(f"convert_archive.py: '{args.src_dir}' is not a directory")
    if args.jobs < 1:
        sys.exit("convert_archive.py: -j needs at least 1")

    jobs, current = find_jobs(args.src_dir, args.out_dir)
    failures = [(source, reason) for source, _, _, reason in jobs if reason]
    runnable = [(source, kind, output) for source, kind, output, reason in jobs if not reason]
    converted = written = 0
    step, close = progress(len(runnable))
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        for source, outputs, error in pool.map(convert, runnable):
            step()
            if error:
                failures.append((source, error))
            else:
                converted += 1
                written += len(outputs)
    close()

    print(f"{converted} converted ({written} NQX files), {current} up to date, "
          f"{len(failures)} failed")
    for source, reason in sorted(failures):
        print(f"  {source}: {reason}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
