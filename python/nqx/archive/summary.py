"""What a run did (its summary) and how far it is (its progress display)."""

import dataclasses
import sys
import time

from .common import CONVERTED, SKIPPED, UNFINISHED, UP_TO_DATE


@dataclasses.dataclass
class Summary:
    """What a run did: counts, and (source, reason) of what failed."""
    converted: int = 0
    outputs: int = 0
    up_to_date: int = 0
    failed: list = dataclasses.field(default_factory=list)
    skipped: int = 0
    interrupted: str = None     # the signal's name when one stopped the run
    ran: str = None             # where the run ran: its worker processes, or its Dask cluster
    # (count, (source, why) of the first) of the catalog's rows that could not be trusted
    untrusted: tuple = (0, None)

    def line(self):
        return (f"{self.converted} converted ({self.outputs} NQX files), {self.up_to_date} up to date, "
                f"{len(self.failed)} failed, {self.skipped} skipped")

    def count(self, row):
        """Counts one catalog row of this run."""
        status = row["status"]
        if status == CONVERTED:
            self.converted += 1
            self.outputs += len(row["outputs"])
        elif status == UP_TO_DATE:
            self.up_to_date += 1
        elif status == SKIPPED:
            self.skipped += 1
        elif row["reason"] != UNFINISHED:
            self.failed.append((row["source"], row["reason"]))


class Progress:
    """A bar on a terminal (tqdm), otherwise a count line now and then. The
    total grows as the walk finds sources (None until then)."""

    def __init__(self, total, show):
        self.total, self.done, self.last = total, 0, time.monotonic()
        self.printed = None  # the count the last line said
        self.bar = None
        if show and sys.stderr.isatty():
            try:
                from tqdm import tqdm
                tqdm.monitor_interval = 0  # no thread of its own: worker processes are forked later
                self.bar = tqdm(total=total, unit="file", file=sys.stderr)
            except ImportError:
                pass
        self.show = show

    def step(self, count, walked=None, walk_done=True):
        """count more sources done, of walked found so far (all when walk_done)."""
        self.done += count
        if walked is not None:
            self.total = walked if walk_done else None
        try:
            if self.bar is not None:
                if walked is not None and self.bar.total != walked:
                    self.bar.total = walked
                self.bar.update(count)
            elif self.show and (time.monotonic() - self.last >= 1 or self.done == self.total):
                self.last = time.monotonic()
                if self.printed != (self.done, self.total):
                    self.printed = (self.done, self.total)
                    of = f"/{self.total}" if self.total is not None else " (still walking)"
                    print(f"{self.done}{of} sources done", file=sys.stderr, flush=True)
        except OSError:  # standard error closed: the run goes on without a display
            self.bar, self.show = None, False

    def close(self):
        if self.bar is not None:
            try:
                self.bar.close()
            except OSError:
                pass
