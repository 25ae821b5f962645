"""nqx-archive across hosts: the client and its Dask scheduler on one host,
workers on three others, each host a network namespace with a host name of
its own on one bridge, the file system shared as NFS would share it. One
worker host is cut off by a firewall for a while and healed, another is lost
for good; the archive they convert must equal that of a clean run.

The hosts' addresses lie on a bridge inside a namespace of its own: no packet
of theirs reaches this machine's own network, and no two runs of this test
see each other's hosts (every namespace's name holds this run's process id)."""

import contextlib
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pytest

import nqx.archive
from conftest import REGISTER_FILES, TRACES

CUT_SECONDS = 20
PORT = 8786                      # the scheduler's, inside the client host's own namespace
SUBNET = "198.18.0"              # the network benchmarking range, on this test's bridge alone
PREFIX = "nqxhosts"              # namespaces: PREFIX<pid>r<random>-<host>
# The catalog and the index page, which each run writes anew with its statuses.
CATALOG_FILES = {"catalog.sqlite", "catalog.sqlite-wal", "catalog.sqlite-shm", "catalog.csv", "index.html"}
# Run as the first command on a host: takes the host's name in the new UTS
# namespace (unshare --uts), then becomes the command.
BE_HOST = "import os, socket, sys; socket.sethostname(sys.argv[1]); os.execvp(sys.argv[2], sys.argv[2:])"
# The firewall that cuts a host off: nothing in or out but its loopback.
CUT = """table inet nqx_cut {
  chain input { type filter hook input priority -300; policy drop; iif "lo" accept; }
  chain output { type filter hook output priority -300; policy drop; oif "lo" accept; }
}
"""


def missing_tools():
    """Why this test cannot run here, or None."""
    if os.geteuid() != 0:
        return "making network namespaces needs root"
    for tool, package in (("ip", "iproute2"), ("nft", "nftables"), ("unshare", "util-linux"),
                          ("dask", "python3-distributed")):
        if not shutil.which(tool):
            return f"no {tool} command ({package})"
    return None


def ip(*arguments, input=None):
    result = subprocess.run(["ip", *arguments], input=input, capture_output=True, text=True, check=False)
    assert result.returncode == 0, f"ip {' '.join(arguments)}: {result.stderr.strip()}"
    return result.stdout


def remove_namespace(netns):
    """Ends what still runs in a namespace, then removes it (and its links)."""
    for pid in subprocess.run(["ip", "netns", "pids", netns], capture_output=True, text=True).stdout.split():
        with contextlib.suppress(ProcessLookupError, ValueError):
            os.kill(int(pid), signal.SIGKILL)
    subprocess.run(["ip", "netns", "delete", netns], capture_output=True, check=False)


def remove_stale_namespaces():
    """Namespaces of earlier runs of this test that ended before their
    clean-up (killed at a timeout): their process is gone."""
    for line in subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout.splitlines():
        found = re.match(rf"({PREFIX}(\d+)r[0-9a-f]+-\S+)", line)
        if found and not os.path.exists(f"/proc/{found.group(2)}"):
            remove_namespace(found.group(1))


class Hosts:
    """Hosts on one bridge: a namespace holding the bridge, and one namespace
    per host with one link to it, its address SUBNET.<n>."""

    def __init__(self):
        self.tag = f"{PREFIX}{os.getpid()}r{os.urandom(3).hex()}"
        self.switch = f"{self.tag}-switch"
        self.namespaces = []
        self.processes = []
        self._add_namespace(self.switch)
        ip("-n", self.switch, "link", "add", "bridge", "type", "bridge")
        ip("-n", self.switch, "link", "set", "bridge", "up")

    def _add_namespace(self, netns):
        ip("netns", "add", netns)
        self.namespaces.append(netns)
        ip("-n", netns, "link", "set", "lo", "up")

    def add(self, name, number):
        """A host of that name at SUBNET.<number>; its address."""
        netns = f"{self.tag}-{name}"
        self._add_namespace(netns)
        port = f"port{number}"
        ip("-n", self.switch, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", netns)
        ip("-n", self.switch, "link", "set", port, "master", "bridge")
        ip("-n", self.switch, "link", "set", port, "up")
        address = f"{SUBNET}.{number}"
        ip("-n", netns, "addr", "add", f"{address}/24", "dev", "eth0")
        ip("-n", netns, "link", "set", "eth0", "up")
        return address

    def command(self, name, command):
        """command as run on the host of that name, under its host name."""
        return ["ip", "netns", "exec", f"{self.tag}-{name}", "unshare", "--uts", "--",
                sys.executable, "-c", BE_HOST, name, *map(str, command)]

    def start(self, name, command, log, errors=subprocess.STDOUT):
        """A process on the host, in a process group of its own."""
        process = subprocess.Popen(self.command(name, command), stdout=log, stderr=errors,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(process)
        return process

    def run(self, name, command, timeout):
        return subprocess.run(self.command(name, command), capture_output=True, text=True,
                              errors="surrogateescape", timeout=timeout, check=False)

    def cut(self, name):
        ip("netns", "exec", f"{self.tag}-{name}", "nft", "-f", "-", input=CUT)

    def heal(self, name):
        ip("netns", "exec", f"{self.tag}-{name}", "nft", "delete", "table", "inet", "nqx_cut")

    @staticmethod
    def kill(process):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()

    def remove(self):
        for process in self.processes:
            self.kill(process)
        for netns in reversed(self.namespaces):
            remove_namespace(netns)


@pytest.fixture
def hosts(tmp_path):
    """A client host running a Dask scheduler and three worker hosts of two
    one-thread workers each: (Hosts, the scheduler's address, the worker
    processes by host name)."""
    reason = missing_tools()
    if reason:
        pytest.skip(reason)
    remove_stale_namespaces()
    network = Hosts()
    try:
        client = network.add("client", 1)
        log = open(tmp_path / "cluster.log", "w")
        address = f"tcp://{client}:{PORT}"
        network.start("client", ["dask", "scheduler", "--host", client, "--port", PORT, "--no-dashboard"], log)
        workers = {}
        for number, name in enumerate(("worker1", "worker2", "worker3"), 11):
            here = network.add(name, number)
            workers[name] = network.start(name, [
                "dask", "worker", address, "--host", here, "--nworkers", 2, "--nthreads", 1, "--no-dashboard",
                "--local-directory", tmp_path / name], log)
        waited = network.run("client", [sys.executable, "-c",
                                        "import distributed, sys\n"
                                        "with distributed.Client(sys.argv[1], timeout=60) as client:\n"
                                        "    client.wait_for_workers(6, timeout=60)", address], timeout=120)
        assert waited.returncode == 0, waited.stderr + (tmp_path / "cluster.log").read_text()
        yield network, address, workers
    finally:
        network.remove()
    assert not any(netns in ip("netns", "list") for netns in network.namespaces)


def many_sources(src, count):
    """count sources in a few folders (every shipped trace and register file
    in turn), a damaged trace and a text file."""
    shipped = [*TRACES, *REGISTER_FILES]
    for i in range(count):
        source = shipped[i % len(shipped)]
        folder = src / f"part{i % 4}"
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copy(source, folder / f"{i:04d}{source.suffix}")
    (src / "cut.trc").write_bytes(TRACES[0].read_bytes()[:200])
    (src / "notes.txt").write_text("not a measurement\n")


def tree_of(out):
    """{path: bytes} of every file under out but the catalog's."""
    tree = {}
    for folder, _, names in os.walk(out):
        for name in names:
            relative = os.path.relpath(os.path.join(folder, name), out)
            if relative not in CATALOG_FILES:
                tree[relative] = pathlib.Path(folder, name).read_bytes()
    return tree


# What a catalog says of its sources, whoever converted them, wherever, when.
WHAT = ["source", "kind", "status", "reason", "outputs", "size", "sha256"]


def what_catalog_says(out):
    catalog = nqx.archive.read_catalog(out)
    return catalog, [tuple(str(v) for v in row) for row in catalog[WHAT].itertuples(index=False)]


def wait_for_outputs(out, count, process, timeout):
    """Until count outputs are in place under out (or the run has ended)."""
    deadline = time.monotonic() + timeout
    while process.poll() is None and time.monotonic() < deadline:
        if sum(len(names) for _, _, names in os.walk(out)) >= count:
            return
        time.sleep(0.02)


def test_a_worker_host_cut_off_and_healed_and_one_lost_for_good(tmp_path, hosts):
    network, address, workers = hosts
    src, clean, out = tmp_path / "archive", tmp_path / "clean", tmp_path / "nqx"
    many_sources(src, 960)
    run_here = subprocess.run([sys.executable, "-m", "nqx.archive", "-q", "-j", "2", src, clean],
                              capture_output=True, text=True, timeout=120, check=False)
    assert run_here.returncode == 1, run_here.stderr  # the damaged trace
    reference = tree_of(clean)
    _, reference_catalog = what_catalog_says(clean)

    # The run on the cluster: once its workers are converting, worker2 is cut
    # off (its tasks and results wait in the network), worker3 is lost with
    # its workers in the middle of theirs; worker2 comes back after a while.
    command = [sys.executable, "-m", "nqx.archive", "-q", src, out, "--scheduler", address]
    run_log, run_errors = open(tmp_path / "run.log", "w+"), open(tmp_path / "run.errors", "w+")
    run = network.start("client", command, run_log, run_errors)
    wait_for_outputs(out, 50, run, timeout=60)
    assert run.poll() is None, "the run ended before the hosts could be disturbed"
    network.cut("worker2")
    cut_at = time.monotonic()
    network.kill(workers["worker3"])
    time.sleep(max(0.0, cut_at + CUT_SECONDS - time.monotonic()))
    network.heal("worker2")
    try:
        run.wait(timeout=90)
    except subprocess.TimeoutExpired:
        network.kill(run)
        raise
    run_log.seek(0)
    run_errors.seek(0)
    printed, errors = run_log.read(), run_errors.read()
    assert run.returncode == 1, printed + errors
    # Only the run's own lines: none of what Dask's loggers say while a host is cut off.
    assert all(line.startswith("nqx-archive: ") for line in errors.splitlines()), errors
    assert printed.startswith("960 converted (960 NQX files), 0 up to date, 1 failed, 1 skipped\n"), printed

    assert tree_of(out) == reference
    catalog, rows = what_catalog_says(out)
    assert rows == reference_catalog
    converted = catalog[catalog.status == "converted"]
    assert set(converted.host) <= {"worker1", "worker2", "worker3"} and "worker1" in set(converted.host)
    assert set(catalog.client_host) == {"client"}

    # A rerun on the hosts that are left finds everything up to date: the
    # client by the sizes, times and inodes of the sources and the outputs,
    # the workers by their bytes where an output was put in place twice (by a
    # task of the host cut off and by its second run elsewhere), and then the
    # client alone.
    for hosts_that_check in ({"client", "worker1", "worker2"}, {"client"}):
        again = network.run("client", command, timeout=120)
        assert again.returncode == 1 and again.stderr == "", again.stdout + again.stderr
        assert again.stdout.startswith("0 converted (0 NQX files), 960 up to date, 1 failed, 1 skipped\n"), \
            again.stdout
        assert tree_of(out) == reference
        catalog, rows = what_catalog_says(out)
        checked = catalog[catalog.status == "up to date"]
        assert len(checked) == 960 and set(checked.host) <= hosts_that_check
        assert set(catalog.client_host) == {"client"}
        assert [r for r in rows if "up to date" not in r] == [r for r in reference_catalog if "converted" not in r]

    # With --verify the workers hash and check everything again.
    verified = network.run("client", [*command, "--verify"], timeout=120)
    assert verified.stdout.startswith("0 converted (0 NQX files), 960 up to date, 1 failed, 1 skipped\n"), \
        verified.stdout + verified.stderr
    catalog, _ = what_catalog_says(out)
    assert set(catalog[catalog.status == "up to date"].host) <= {"worker1", "worker2"}
