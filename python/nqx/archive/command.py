"""The command nqx-archive."""

import argparse
import os
import signal
import sys

import nqx

from .common import PROGRAM, ArchiveError, shown
from .run import convert


def _parser():
    parser = argparse.ArgumentParser(
        prog=PROGRAM, description="Converts every trace and register file under SRC into a mirror tree of "
                                  "NQX files under OUT, with a catalog of every source file in "
                                  "OUT/catalog.sqlite and OUT/catalog.csv.")
    parser.add_argument("src", metavar="SRC", help="the folder of the sources")
    parser.add_argument("out", metavar="OUT", help="the folder of the NQX files and the catalog (made when missing)")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("-j", "--jobs", type=int, metavar="N",
                       help="local worker processes (default: one per processor)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="convert on the workers of this Dask scheduler (tcp://host:8786)")
    where.add_argument("--scheduler-file", metavar="FILE",
                       help="convert on the workers of the Dask scheduler that wrote FILE")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress display")
    parser.add_argument("--no-index", action="store_true",
                        help="no index page (OUT/index.html): leave it as it is")
    parser.add_argument("--version", action="version", version=f"{PROGRAM} {nqx.__version__}")
    return parser


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    if args.jobs is not None and args.jobs < 1:
        parser.error("-j needs at least 1")
    try:
        summary = convert(args.src, args.out, jobs=args.jobs, scheduler=args.scheduler,
                          scheduler_file=args.scheduler_file, progress=not args.quiet,
                          with_index=not args.no_index)
    except ArchiveError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 1
    print(summary.line())
    for source, reason in summary.failed:
        print(f"  {shown(os.path.join(args.src, source))}: {reason}")
    sys.stdout.flush()
    if summary.interrupted:
        print(f"{PROGRAM}: Interrupted by {summary.interrupted}; run it again to finish", file=sys.stderr)
        signum = getattr(signal, summary.interrupted)
        signal.signal(signum, signal.SIG_DFL)
        os.kill(os.getpid(), signum)
    return 1 if summary.failed else 0
