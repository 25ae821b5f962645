"""The command nqx-archive."""

import argparse
import os
import signal
import sys

import nqx

from .common import CATALOG, PROGRAM, ArchiveError, shown
from .filters import EXCLUDE, INCLUDE
from .run import convert, dry_run


class _Rule(argparse.Action):
    """--include and --exclude, kept in the order given."""

    def __call__(self, parser, namespace, value, option_string=None):
        namespace.filters = [*(namespace.filters or []), (self.const, value)]


def _points(text):
    """--points c,p,d (or c,p): channel 0 or 1, its point number, its
    direction (0-9 or a name such as Z)."""
    parts = text.split(",")
    if len(parts) not in (2, 3) or parts[0].strip() not in ("0", "1"):
        raise argparse.ArgumentTypeError(f"'{text}' is not c,p,d: channel 0 or 1, point number, direction")
    try:
        point = int(parts[1])
    except ValueError:
        raise argparse.ArgumentTypeError(f"the point number '{parts[1]}' of '{text}' is not a whole number")
    if not -32768 <= point <= 32767:
        raise argparse.ArgumentTypeError(f"the point number {point} of '{text}' is outside -32768 to 32767")
    direction = parts[2].strip() if len(parts) == 3 else None
    if direction is not None:
        names = [name.lower() for name in nqx.DIRECTIONS]
        if direction.isdigit() and int(direction) < len(names):
            direction = int(direction)
        elif direction.lower() in names:
            direction = names.index(direction.lower())
        else:
            raise argparse.ArgumentTypeError(f"the direction '{direction}' of '{text}' is not 0 to "
                                             f"{len(names) - 1} or one of {', '.join(nqx.DIRECTIONS)}")
    return int(parts[0]), point, direction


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
    parser.add_argument("--include", metavar="PATTERN", action=_Rule, const=INCLUDE, dest="filters",
                        help="take the files and folders that PATTERN matches (relative to SRC, as rsync reads "
                             "it; the first --include or --exclude that matches decides; repeatable)")
    parser.add_argument("--exclude", metavar="PATTERN", action=_Rule, const=EXCLUDE, dest="filters",
                        help="leave out the files and folders that PATTERN matches (an excluded folder is not "
                             "entered; repeatable)")
    parser.add_argument("--points", metavar="C,P,D", type=_points, action="append",
                        help="point number P and direction D (0-9 or X, Y, Z, ...) of channel C of every "
                             "register file, as 10TONQX sets them (repeatable, once per channel)")
    parser.add_argument("--verify", action="store_true",
                        help="hash every source and check every output, trusting no size or time")
    parser.add_argument("-n", "--dry-run", action="store_true",
                        help="show what would be converted and checked, with the counts; write nothing")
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
    points = None
    if args.points:
        points = {}
        for channel, point, direction in args.points:
            if direction is None:  # the point alone: the direction stays as it was
                direction = points.get(channel, nqx._nqx.DEFAULT_POINTS[channel])[1]
            points[channel] = (point, direction)
    filters = args.filters or ()
    try:
        if args.dry_run:
            return _dry_run(args, filters, points)
        summary = convert(args.src, args.out, jobs=args.jobs, scheduler=args.scheduler,
                          scheduler_file=args.scheduler_file, progress=not args.quiet, filters=filters,
                          points=points, verify=args.verify, with_index=not args.no_index)
    except ArchiveError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 1
    _untrusted(args.out, summary.untrusted, "converted again")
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


def _untrusted(out, untrusted, what):
    """The one line on rows of the catalog that could not be trusted."""
    count, first = untrusted
    if count:
        source, why = first
        rows = "a row" if count == 1 else f"{count} rows"
        print(f"{PROGRAM}: The catalog '{shown(os.path.join(out, CATALOG))}' has {rows} that cannot be trusted "
              f"(that of '{shown(source)}': {why}): not used, {'its source' if count == 1 else 'their sources'} "
              f"{what}", file=sys.stderr)


def _dry_run(args, filters, points):
    def show(source, what):
        print(f"  {shown(os.path.join(args.src, source))}: {what}")

    result = dry_run(args.src, args.out, filters, points, args.verify, show, with_index=not args.no_index)
    _untrusted(args.out, result.untrusted, "would be converted again")
    print(result.line())
    return 0
