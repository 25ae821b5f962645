"""The command nqx-archive: its options, and the one way every run ends:
the summary on standard output, a problem as one line on standard error,
and a run stopped by a signal ending by that signal."""

import argparse
import os
import sys

import nqx

from .common import CATALOG, PROGRAM, ArchiveError, shown
from .filters import EXCLUDE, INCLUDE
from .run import TASK_TIMEOUT, Run, dry_run
from .cluster import TIMEOUT
from .signals import Stopping, end_by

EXIT_USAGE = 2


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


def _seconds(text):
    try:
        value = float(text)
    except ValueError:
        value = 0
    if not value > 0 or value == float("inf"):
        raise argparse.ArgumentTypeError(f"not a number of seconds above 0: '{text}'")
    return value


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
    parser.add_argument("--task-timeout", type=_seconds, default=TASK_TIMEOUT, metavar="SECONDS",
                        help=f"fail a source whose conversion takes longer, ending its worker; on Dask, give up "
                             f"a task that gets no source done for this long (default: {TASK_TIMEOUT:g})")
    parser.add_argument("--timeout", type=_seconds, default=TIMEOUT, metavar="SECONDS",
                        help=f"give up on a Dask scheduler that does not answer for this long (default: {TIMEOUT:g})")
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


def _keep_standard_streams():
    """A standard stream closed when the command started is opened on
    /dev/null, so that no file the run opens takes its place."""
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            null = os.open(os.devnull, os.O_RDWR)
            if null != fd:
                os.dup2(null, fd)
                os.close(null)
    for name, fd, mode in (("stdin", 0, "r"), ("stdout", 1, "w"), ("stderr", 2, "w")):
        if getattr(sys, name) is None:
            setattr(sys, name, open(fd, mode, closefd=False))


def _keep_library_lines_off_stderr():
    """What Dask's and its libraries' loggers and warnings would print (a
    result it could not gather from a worker cut off for a while, a task
    run again elsewhere) stays off standard error: the command's own lines
    say what went wrong, a lost scheduler and each failed source among them."""
    import logging
    import warnings
    logging.disable(logging.CRITICAL)
    warnings.simplefilter("ignore")


def _failure_line(args, source, reason):
    """One line per failed source, which names the source once."""
    given = shown(os.path.join(args.src, source))
    named = (given, shown(os.path.join(os.path.realpath(args.src), source)))
    return f"  {reason}" if any(f"'{name}'" in reason for name in named) else f"  {given}: {reason}"


def _report(args, summary):
    """Prints the summary; False when standard output is closed (a reader
    such as head that went away), which is let be."""
    lines = [summary.line()]
    if summary.ran:
        lines.append(summary.ran)
    lines += [_failure_line(args, source, reason) for source, reason in summary.failed]
    try:
        sys.stdout.write("\n".join(lines) + "\n")
        sys.stdout.flush()
        return True
    except OSError:
        # Nothing more is written there (nor at the interpreter's exit).
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.close(null)
        return False


def _error(text):
    try:
        print(f"{PROGRAM}: {text}", file=sys.stderr, flush=True)
    except OSError:
        pass


def main(argv=None):
    _keep_standard_streams()
    parser = _parser()
    args = parser.parse_args(argv)
    if args.jobs is not None and args.jobs < 1:
        parser.error("-j needs at least 1")
    for name, value in (("source", args.src), ("output", args.out)):
        if not value:
            _error(f"The {name} folder name is empty")
            return EXIT_USAGE
    points = None
    if args.points:
        points = {}
        for channel, point, direction in args.points:
            if direction is None:  # the point alone: the direction stays as it was
                direction = points.get(channel, nqx._nqx.DEFAULT_POINTS[channel])[1]
            points[channel] = (point, direction)
    filters = args.filters or ()
    if args.dry_run:
        try:
            return _dry_run(args, filters, points)
        except ArchiveError as error:
            _error(error)
            return 1
    if args.scheduler or args.scheduler_file:
        _keep_library_lines_off_stderr()
    # The stop signals are the command's until the summary is out: a stop at
    # any moment gives the summary, then ends the command by the signal.
    stopping = Stopping()
    stopping.install()
    status = 0
    try:
        run = Run(args.src, args.out, jobs=args.jobs, scheduler=args.scheduler, scheduler_file=args.scheduler_file,
                  progress=not args.quiet, task_timeout=args.task_timeout, timeout=args.timeout,
                  with_index=not args.no_index, stopping=stopping, filters=filters, points=points,
                  verify=args.verify)
        summary = run.execute()
    except ArchiveError as error:
        summary = getattr(error, "summary", None)
        if summary is not None:
            _untrusted(args.out, summary.untrusted, "converted again")
            _report(args, summary)
        _error(error)
        status = 1
    else:
        _untrusted(args.out, summary.untrusted, "converted again")
        _report(args, summary)
        status = 1 if summary.failed else 0
    if stopping.signum is not None:
        _error(f"Interrupted by {stopping.name}; run it again to finish")
        stopping.restore()
        end_by(stopping.signum)
    stopping.restore()
    return status


def _untrusted(out, untrusted, what):
    """The one line on rows of the catalog that could not be trusted."""
    count, first = untrusted
    if count:
        source, why = first
        rows = "a row" if count == 1 else f"{count} rows"
        _error(f"The catalog '{shown(os.path.join(out, CATALOG))}' has {rows} that cannot be trusted "
               f"(that of '{shown(source)}': {why}): not used, {'its source' if count == 1 else 'their sources'} "
               f"{what}")


def _dry_run(args, filters, points):
    def show(source, what):
        print(_failure_line(args, source, what))

    result = dry_run(args.src, args.out, filters, points, args.verify, show, with_index=not args.no_index)
    _untrusted(args.out, result.untrusted, "would be converted again")
    print(result.line())
    return 0
