"""SIGINT, SIGTERM and SIGHUP in the client: the handler only notes the
signal (and wakes the waits through a pipe); the run looks at the note where
it may stop (between results, between entries of the walk) and winds up
from there: what it has committed stays, the summary is printed, and the
command then ends by the signal. Nothing is ever cut short in the middle,
whatever the moment of the signal."""

import os
import signal

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Stop(Exception):
    """A signal asked the run to stop."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


class Stopping:
    """The stop signals of one run (a process has one set of handlers)."""

    def __init__(self):
        self.signum = None          # the first stop signal received
        self.previous = {}
        self.pid = os.getpid()
        self.wakeup = None          # the pipe a signal writes into, (read end, write end)
        self.previous_wakeup = -1

    @property
    def name(self):
        return signal.Signals(self.signum).name if self.signum is not None else None

    def install(self):
        """Takes the stop signals over, unless ignored (nohup's choice is
        kept) or this is not the main thread (they stay with the caller)."""
        try:
            for signum in SIGNALS:
                if signal.getsignal(signum) not in (signal.SIG_IGN, None):
                    self.previous[signum] = signal.signal(signum, self._handler)
            read_end, write_end = os.pipe()
            os.set_blocking(read_end, False)
            os.set_blocking(write_end, False)
            self.wakeup = (read_end, write_end)
            self.previous_wakeup = signal.set_wakeup_fd(write_end, warn_on_full_buffer=False)
        except ValueError:
            pass

    def restore(self):
        for signum, handler in self.previous.items():
            signal.signal(signum, handler)
        self.previous = {}
        if self.wakeup:
            signal.set_wakeup_fd(self.previous_wakeup)
            for fd in self.wakeup:
                os.close(fd)
            self.wakeup = None

    def _handler(self, signum, frame):
        if os.getpid() != self.pid:  # a worker process, forked before it set its own
            signal.signal(signum, signal.SIG_DFL)
            os.kill(os.getpid(), signum)
            return
        if self.signum is None:
            self.signum = signum

    @property
    def fds(self):
        """The descriptors of the wakeup pipe (for a worker to close)."""
        return list(self.wakeup or ())

    @property
    def waker(self):
        """The end a wait may watch: readable once a signal came."""
        return self.wakeup[0] if self.wakeup else None

    def check(self):
        """Raises Stop once a stop signal has come."""
        if self.signum is not None:
            if self.wakeup:
                try:
                    while os.read(self.wakeup[0], 512):
                        pass
                except OSError:
                    pass
            raise Stop(self.signum)


def end_by(signum):
    """Ends this process by the signal, as its default action does."""
    signal.signal(signum, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, [signum])
    os.kill(os.getpid(), signum)


def worker_signals():
    """A local worker process leaves the stop signals to the client, which
    decides when a run stops and ends its workers, and ends at SIGTERM and
    SIGHUP as any process does (it was forked with the client's handlers)."""
    try:
        signal.set_wakeup_fd(-1)
    except ValueError:
        pass
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    signal.signal(signal.SIGHUP, signal.SIG_DFL)
