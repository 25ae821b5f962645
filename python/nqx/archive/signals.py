"""SIGINT, SIGTERM and SIGHUP in the client: a stop the run winds up from,
held back while what must not be cut short runs."""

import contextlib
import os
import signal


class Stop(Exception):
    """A signal asked the run to stop."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


class Stopping:
    """Turns SIGINT, SIGTERM and SIGHUP into Stop in the client, but not in
    the middle of what must not be cut short (starting a worker process,
    recording a result): there the stop waits for its end."""

    def __init__(self):
        self.signum = None
        self.held = 0
        self.previous = {}
        self.pid = os.getpid()

    def install(self):
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            try:
                if signal.getsignal(signum) not in (signal.SIG_IGN, None):  # nohup's choice is kept
                    self.previous[signum] = signal.signal(signum, self._handler)
            except ValueError:  # not the main thread: signals stay with the caller
                break

    def restore(self):
        for signum, handler in self.previous.items():
            signal.signal(signum, handler)

    def _handler(self, signum, frame):
        if os.getpid() != self.pid:  # a worker process, forked before it set its own
            signal.signal(signum, signal.SIG_DFL)
            os.kill(os.getpid(), signum)
            return
        for other in self.previous:  # the run winds up; further signals wait for its end
            signal.signal(other, signal.SIG_IGN)
        self.signum = signum
        if not self.held:
            raise Stop(signum)

    @contextlib.contextmanager
    def held_back(self):
        self.held += 1
        try:
            yield
        finally:
            self.held -= 1
        if not self.held and self.signum is not None:
            raise Stop(self.signum)


def worker_signals():
    """A local worker process leaves Ctrl-C to the client, which decides when
    a run stops, and ends at SIGTERM and SIGHUP as any process does (it was
    forked with the client's handlers)."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    signal.signal(signal.SIGHUP, signal.SIG_DFL)
