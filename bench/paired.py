"""Pairs of a Python read and its floor, timed in one process, and the
table row of bench/run that they give (as pair_runs --spread prints it for
programs): the median times, the median of the pairs' ratios, the target
and whether the ratio meets it, the quartiles of the ratios and the median
ratio of the pairs' processor time (this thread's user + system)."""

import statistics
import time


def timed(read):
    """(wall ms, processor ms) of read()."""
    wall, cpu = time.perf_counter(), time.thread_time()
    read()
    return (time.perf_counter() - wall) * 1e3, (time.thread_time() - cpu) * 1e3


def paired(floor, program, floor_first):
    """(floor cost, program cost), each (wall ms, processor ms), run in the
    order given."""
    if floor_first:
        f = timed(floor)
        return f, timed(program)
    p = timed(program)
    return timed(floor), p


def quartiles(values):
    first, _, third = statistics.quantiles(values, n=4, method="inclusive")
    return first, third


def row(case, floor_label, pairs, target, digits=2):
    """The table row of `pairs`, a list of (floor cost, program cost)."""
    ratios = [p[0] / f[0] for f, p in pairs]
    cpu_ratios = [p[1] / f[1] for f, p in pairs if f[1] > 0]
    ratio = statistics.median(ratios)
    low, high = quartiles(ratios)
    floor_ms = statistics.median(f[0] for f, _ in pairs)
    program_ms = statistics.median(p[0] for _, p in pairs)
    cpu = f"{statistics.median(cpu_ratios):.2f} x" if cpu_ratios else "-"
    print(f"| {case} | {floor_label} | {floor_ms:.{digits}f} | {program_ms:.{digits}f} | {ratio:.2f} x | "
          f"{target:.1f} x | {'yes' if ratio <= target else 'no'} | {low:.2f} to {high:.2f} | {cpu} |")
