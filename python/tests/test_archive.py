"""nqx.archive, run as a user runs it: python3 -m nqx.archive SRC OUT, on this
machine and on a Dask cluster of two worker processes on 127.0.0.1."""

import atexit
import contextlib
import csv
import fcntl
import functools
import hashlib
import io
import json
import os
import pathlib
import pty
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pytest

import nqx.archive
from conftest import EXAMPLES, REGISTER_FILES, REGISTER_PROGRAM, SOURCE_DIR, TRACE_PROGRAM, TRACES

# The catalog's files, and the index page, which every run writes anew (it
# and the pages it shows are tested in test_archive_index.py).
CATALOG_FILES = {"catalog.sqlite", "catalog.sqlite-wal", "catalog.sqlite-shm", "catalog.csv", "index.html"}
ODD_NAME = b"odd\nname\xff.trc"  # a line feed, and a byte that is not UTF-8
ODD = os.fsdecode(ODD_NAME)


def unprivileged():
    """The command prefix that runs a process as an ordinary user, so that an
    unreadable file is unreadable; [] when this is not root."""
    if os.geteuid() != 0:
        return []
    if not shutil.which("setpriv"):
        pytest.skip("running as root without setpriv: no ordinary user to make a file unreadable for")
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]


@functools.cache
def unprivileged_pythonpath():
    """Where an ordinary user imports nqx from: the build's own folder, or a
    copy of the package where the build tree is out of that user's reach."""
    probe = subprocess.run([*unprivileged(), sys.executable, "-c", "import nqx.archive"], cwd="/",
                           capture_output=True, check=False)
    if probe.returncode == 0:
        return os.environ["PYTHONPATH"]
    copy = pathlib.Path(tempfile.mkdtemp(prefix="nqx-archive-package."))
    shutil.copytree(pathlib.Path(nqx.__file__).parent, copy / "nqx")
    subprocess.run(["chmod", "-R", "a+rX", str(copy)], check=True)
    atexit.register(shutil.rmtree, copy, True)
    return str(copy)


def environment(prefix, home):
    """The environment of a run (as an ordinary user when prefix says so)."""
    env = dict(os.environ, HOME=str(home))
    if prefix:
        env["PYTHONPATH"] = unprivileged_pythonpath()
    return env


def give_to_nobody(root):
    if os.geteuid() == 0:
        subprocess.run(["chown", "-R", "nobody:nogroup", str(root)], check=True)


@pytest.fixture
def scratch():
    """A folder that an ordinary user may work in (pytest's own are root's alone)."""
    root = pathlib.Path(tempfile.mkdtemp(prefix="nqx-archive-test."))
    root.chmod(0o755)
    give_to_nobody(root)
    yield root
    shutil.rmtree(root, ignore_errors=True)


def archive(*arguments, prefix=(), cwd=None, **options):
    env = environment(prefix, cwd or "/tmp")
    return subprocess.run([*prefix, sys.executable, "-m", "nqx.archive", *map(str, arguments)], cwd=cwd,
                          env=env, capture_output=True, text=True, errors="surrogateescape", timeout=120,
                          **options)


def build_archive(src, unreadable):
    """The shipped sources under other names and folders, a register file of two
    registers built from two of them, a name with a line feed and a byte that is
    not UTF-8, and what is no source: a cut trace, a text file, an NQX file, a
    link loop and (with unreadable) a trace that cannot be read. {source: kind}
    of what should convert."""
    (src / "2023" / "rig").mkdir(parents=True)
    sources = {}
    for trace in TRACES:
        shutil.copy(trace, src / "2023" / (trace.stem + ".raw"))
        sources[f"2023/{trace.stem}.raw"] = "trace"
    for register in REGISTER_FILES:
        shutil.copy(register, src / "2023" / "rig" / register.name)
        sources[f"2023/rig/{register.name}"] = "register"
    two = (EXAMPLES / "register" / "linear.dat").read_bytes() + (EXAMPLES / "register" / "waterfall.dat").read_bytes()
    (src / "2023" / "rig" / "two").write_bytes(two)
    sources["2023/rig/two"] = "register"
    shutil.copy(TRACES[0], os.path.join(os.fsencode(src), ODD_NAME))
    sources[ODD] = "trace"
    (src / "cut.raw").write_bytes(TRACES[0].read_bytes()[:200])
    (src / "notes.txt").write_text("not a measurement\n")
    shutil.copy(EXAMPLES / "nqx" / "octave.nqx", src / "not_a_source.nqx")
    (src / "2023" / "loop").symlink_to(".")
    if unreadable:
        shutil.copy(TRACES[1], src / "locked.trc")
    give_to_nobody(src)
    if unreadable:
        (src / "locked.trc").chmod(0)
    return sources


def expected_tree(src, sources, root):
    """{path: bytes} of what the programs write for the sources, mirrored."""
    tree = {}
    work = root / "programs"
    for source, kind in sources.items():
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir()
        if kind == "trace":
            result = subprocess.run([TRACE_PROGRAM, "--", str(src / source), str(work / "out.nqx")],
                                    capture_output=True, check=False)
            assert result.returncode == 0, result.stderr
            tree[nqx.archive.output_of(source, kind)] = (work / "out.nqx").read_bytes()
        else:
            result = subprocess.run([REGISTER_PROGRAM, "--", str(src / source)], cwd=work,
                                    capture_output=True, check=False)
            assert result.returncode == 0, result.stderr
            for output in work.iterdir():
                tree[f"{nqx.archive.output_of(source, kind)}/{output.name}"] = output.read_bytes()
    shutil.rmtree(work)
    return tree


def tree_of(out):
    """{path: bytes} of every file under out but the catalog's and the index's."""
    tree = {}
    for folder, folders, names in os.walk(out):
        if folder == str(out) and ".nqx-index" in folders:
            folders.remove(".nqx-index")
        for name in names:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, out)
            if relative not in CATALOG_FILES:
                with open(path, "rb") as f:
                    tree[relative] = f.read()
    return tree


def sha256(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def check_catalog(out, src, sources, statuses, unreadable):
    """Every file under src has its row, the converted ones with their outputs,
    size and hash; the CSV holds the same table."""
    catalog = nqx.archive.read_catalog(out)
    rows = {row.source: row for row in catalog.itertuples()}
    others = {"cut.raw": ("trace", "failed"), "notes.txt": ("other", "skipped"),
              "not_a_source.nqx": ("other", "skipped"), "2023/loop": ("other", "skipped")}
    if unreadable:
        others["locked.trc"] = ("other", "failed")
    assert sorted(rows) == sorted([*sources, *others], key=os.fsencode)
    tree = tree_of(out)
    for source, kind in sources.items():
        row = rows[source]
        assert (row.kind, row.status, row.reason) == (kind, statuses.get(source, "converted"), None), source
        assert sorted(row.outputs) == sorted(p for p in tree if p == nqx.archive.output_of(source, kind)
                                             or p.startswith(nqx.archive.output_of(source, kind) + "/"))
        assert (row.size, row.sha256) == ((src / source).stat().st_size, sha256(src / source))
        assert row.host == socket.gethostname() and row.seconds >= 0
    for source, (kind, status) in others.items():
        assert (rows[source].kind, rows[source].status, rows[source].outputs) == (kind, status, []), source
    assert rows["cut.raw"].reason.startswith(f"File error on '{src / 'cut.raw'}': unexpected end of file")
    assert rows["2023/loop"].reason == "a symbolic link, not followed"
    assert rows["notes.txt"].reason == "not a trace or register file"
    if unreadable:
        assert rows["locked.trc"].reason == f"File open of '{src / 'locked.trc'}' failed: Permission denied"

    # catalog.csv: valid UTF-8 (read strictly), names as messages show them,
    # outputs as the JSON list of SQLite.
    with open(out / "catalog.csv", encoding="utf-8", newline="") as f:
        table = list(csv.reader(f))
    assert table[0] == list(nqx.archive.COLUMNS)
    assert [r[0] for r in table[1:]] == [nqx.archive.shown(s) for s in catalog.source]
    for values, row in zip(table[1:], catalog.itertuples()):
        assert json.loads(values[4]) == [nqx.archive.shown(o) for o in row.outputs]
        assert values[2] == row.status and values[8] == (row.sha256 or "")
    assert "odd\\x0aname\\xff.trc" in [r[0] for r in table]
    return catalog


def run_and_check(scratch, *options, prefix=()):
    """Converts the archive of build_archive; returns (src, out, sources, result)."""
    unreadable = bool(prefix) or os.geteuid() != 0
    src, out = scratch / "archive", scratch / "nqx"
    src.mkdir()
    sources = build_archive(src, unreadable)
    result = archive(src, out, *options, prefix=prefix, cwd=scratch)
    assert result.returncode == 1, result.stderr
    lines = result.stdout.splitlines()
    failed = 2 if unreadable else 1
    skipped = 3
    converted = len(sources) - (0 if unreadable else 0)
    assert lines[0] == (f"{converted} converted ({len(sources) + 1} NQX files), 0 up to date, "
                        f"{failed} failed, {skipped} skipped")
    dask = "--scheduler" in options
    assert lines[1].startswith("Ran on the Dask scheduler at tcp://" if dask else "Ran in "), lines[1]
    # A failure line names its source once.
    assert lines[2].startswith(f"  File error on '{src / 'cut.raw'}'")
    if unreadable:
        assert lines[3] == f"  File open of '{src / 'locked.trc'}' failed: Permission denied"
    assert len(lines) == 2 + failed
    # The progress counts every source, those the walk skipped or failed too.
    every = len(sources) + failed + skipped
    assert result.stderr.splitlines()[-1] == f"{every}/{every} sources done"
    assert tree_of(out) == expected_tree(src, sources, scratch)
    check_catalog(out, src, sources, {}, unreadable)
    return src, out, sources, result


def test_local_run_then_reruns(scratch):
    prefix = unprivileged()
    src, out, sources, _ = run_and_check(scratch, "-j", "2", prefix=prefix)
    times = {p: p.stat().st_mtime_ns for p in out.rglob("*") if p.is_file() and p.name not in CATALOG_FILES}

    # Nothing changed: every source is up to date, no output is touched.
    again = archive(src, out, "-q", prefix=prefix, cwd=scratch)
    assert again.returncode == 1 and again.stderr == ""
    assert again.stdout.splitlines()[0] == f"0 converted (0 NQX files), {len(sources)} up to date, 2 failed, 3 skipped"
    assert times == {p: p.stat().st_mtime_ns for p in out.rglob("*") if p.is_file() and p.name not in CATALOG_FILES}
    check_catalog(out, src, sources, {s: "up to date" for s in sources}, True)

    # One output gone, one damaged, one source changed: just those three are converted.
    (out / "2023" / "rig" / "two" / "5.DAT").unlink()
    damaged = out / "2023" / (TRACES[1].stem + ".nqx")
    damaged.write_bytes(damaged.read_bytes()[:-4])
    changed = src / "2023" / (TRACES[2].stem + ".raw")
    os.chmod(changed, 0o666)
    changed.write_bytes(TRACES[0].read_bytes())
    third = archive(src, out, "-q", prefix=prefix, cwd=scratch)
    assert third.stdout.splitlines()[0] == f"3 converted (4 NQX files), {len(sources) - 3} up to date, 2 failed, 3 skipped"
    assert tree_of(out) == expected_tree(src, sources, scratch)
    redone = {"2023/rig/two", f"2023/{TRACES[1].stem}.raw", f"2023/{TRACES[2].stem}.raw"}
    check_catalog(out, src, sources, {s: "converted" if s in redone else "up to date" for s in sources}, True)

    # A source that is gone loses its row; a register file with fewer registers
    # than before leaves no file of the old ones.
    (src / "notes.txt").unlink()
    (src / "2023" / "rig" / "two").write_bytes((EXAMPLES / "register" / "linear.dat").read_bytes())
    fourth = archive(src, out, "-q", prefix=prefix, cwd=scratch)
    assert fourth.stdout.splitlines()[0].startswith("1 converted (1 NQX files)")
    assert sorted(p.name for p in (out / "2023" / "rig" / "two").iterdir()) == ["1.DAT"]
    catalog = nqx.archive.read_catalog(out)
    assert "notes.txt" not in set(catalog.source)
    assert catalog[catalog.source == "2023/rig/two"].outputs.item() == ["2023/rig/two/1.DAT"]


@pytest.fixture(scope="module")
def cluster():
    """A Dask scheduler and two worker processes on 127.0.0.1, started with the
    commands the README shows, run by an ordinary user; the scheduler file."""
    prefix = unprivileged()
    root = pathlib.Path(tempfile.mkdtemp(prefix="nqx-archive-dask."))
    root.chmod(0o755)
    give_to_nobody(root)
    scheduler_file = root / "scheduler.json"
    env = environment(prefix, root)
    dask = shutil.which("dask")
    if not dask:
        pytest.skip("no dask command (python3-distributed)")
    common = dict(cwd=root, env=env, stdout=subprocess.DEVNULL, stderr=open(root / "cluster.log", "w"),
                  start_new_session=True)
    processes = [subprocess.Popen([*prefix, dask, "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                   "--scheduler-file", str(scheduler_file)], **common)]
    try:
        deadline = time.monotonic() + 60
        while not scheduler_file.exists():
            assert time.monotonic() < deadline, (root / "cluster.log").read_text()
            time.sleep(0.1)
        processes.append(subprocess.Popen([*prefix, dask, "worker", "--scheduler-file", str(scheduler_file), "--host", "127.0.0.1",
                                           "--nworkers", "2", "--nthreads", "1", "--no-dashboard",
                                           "--local-directory", str(root / "workers")], **common))
        import distributed
        with distributed.Client(scheduler_file=str(scheduler_file), timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            assert len(client.scheduler_info()["workers"]) == 2
        yield scheduler_file
    finally:
        for process in reversed(processes):
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGTERM)
        for process in processes:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        shutil.rmtree(root, ignore_errors=True)


def test_dask_cluster_run_then_rerun(scratch, cluster):
    prefix = unprivileged()
    address = json.loads(cluster.read_text())["address"]
    src, out, sources, _ = run_and_check(scratch, "--scheduler", address, prefix=prefix)
    again = archive(src, out, "-q", "--scheduler-file", cluster, prefix=prefix, cwd=scratch)
    assert again.stdout.splitlines()[0] == f"0 converted (0 NQX files), {len(sources)} up to date, 2 failed, 3 skipped"
    (out / "2023" / "rig" / "zoom" / "3.DAT").unlink()
    third = archive(src, out, "-q", "--scheduler", address, prefix=prefix, cwd=scratch)
    assert third.stdout.splitlines()[0] == f"1 converted (1 NQX files), {len(sources) - 1} up to date, 2 failed, 3 skipped"
    assert tree_of(out) == expected_tree(src, sources, scratch)


def test_a_dask_rerun_with_nothing_to_do_sends_nothing_and_says_so(scratch, cluster):
    prefix = unprivileged()
    src, out = scratch / "archive", scratch / "nqx"
    many_sources(src, 12)
    give_to_nobody(src)
    address = json.loads(cluster.read_text())["address"]
    assert archive(src, out, "-q", "--scheduler-file", cluster, prefix=prefix, cwd=scratch).returncode == 0
    for where in (("--scheduler-file", cluster), ("--scheduler", address)):
        again = archive(src, out, "-q", *where, prefix=prefix, cwd=scratch)
        assert (again.returncode, again.stderr) == (0, "")
        assert again.stdout.splitlines() == ["0 converted (0 NQX files), 12 up to date, 0 failed, 0 skipped",
                                             f"Ran on this client alone: nothing needed the Dask scheduler at {address}"]
    # One source to convert: the run goes to the cluster again.
    (out / "part0" / "000.nqx").unlink()
    third = archive(src, out, "-q", "--scheduler-file", cluster, prefix=prefix, cwd=scratch)
    assert third.stdout.splitlines()[:2] == ["1 converted (1 NQX files), 11 up to date, 0 failed, 0 skipped",
                                             f"Ran on the Dask scheduler at {address}: 2 workers (2 threads) on "
                                             f"1 host ({socket.gethostname()})"], third.stdout


def test_dask_workers_that_do_not_share_the_output_folder_are_named(tmp_path, cluster):
    # The cluster's workers run as another user (when this is root) or see the
    # folder: either way a folder they cannot reach is refused before any work.
    src = tmp_path / "archive"
    src.mkdir()
    shutil.copy(TRACES[0], src / "run.trc")
    out = tmp_path / "private"
    out.mkdir(mode=0o700)
    result = archive(src, out, "--scheduler-file", cluster, cwd=tmp_path)
    if os.geteuid() != 0:
        pytest.skip("the workers run as this user and see the folder")
    assert result.returncode == 1
    assert result.stderr.startswith("nqx-archive: Dask worker tcp://127.0.0.1:")
    assert "does not see the output folder" in result.stderr
    assert not (out / "run.nqx").exists()


def many_sources(src, count):
    """count sources in a few folders: every shipped trace and register file in turn."""
    shipped = [*TRACES, *REGISTER_FILES]
    for i in range(count):
        source = shipped[i % len(shipped)]
        folder = src / f"part{i % 3}"
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copy(source, folder / f"{i:03d}{source.suffix}")


def check_whole(out, reference):
    """Every file under out is one of the clean run's, with its bytes; the
    staging folder and a catalog export may hold what a killed run left (the
    next run removes them)."""
    for path, data in tree_of(out).items():
        if path.startswith(nqx.archive.STAGING + "/") or path.startswith((".catalog.csv.", ".index.html.")):
            continue
        assert reference.get(path) == data, f"{path}: not as a clean run writes it"


def children_of(pid):
    with contextlib.suppress(OSError):
        return [int(c) for c in pathlib.Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]
    return []


def test_each_output_file_and_folder_is_synced_once(tmp_path):
    """One fsync per output file and one per output folder after its last
    rename (a folder far larger than a batch too, and those that only gained
    folders), none of the staging folder: strace on the client and its
    workers, a first run and a rerun that converts a few sources again."""
    if not shutil.which("strace"):
        pytest.skip("no strace")
    src, out = tmp_path / "archive", tmp_path / "out"
    layout = {"": 2, "big": 300, "deep/er/still": 5, **{f"small{i}": 4 for i in range(8)}}
    for folder, count in layout.items():
        (src / folder).mkdir(parents=True, exist_ok=True)
        for i in range(count):
            shutil.copy(TRACES[i % 2], src / folder / f"t{i:03d}.trc")
        shutil.copy(REGISTER_FILES[0], src / folder / "registers.dat")

    def syncs():
        log = tmp_path / "syncs"
        # fsync alone: SQLite's own syncs of the catalog (fdatasync) are its business.
        result = subprocess.run(["strace", "-f", "-qq", "-y", "-e", "trace=fsync,syncfs", "-o", str(log),
                                 sys.executable, "-m", "nqx.archive", "-q", "--no-index", "-j", "3", str(src),
                                 str(out)], capture_output=True, text=True, check=False)
        assert result.returncode == 0, result.stdout + result.stderr
        # The synced paths; an unnamed file (a temporary that takes its name later) as "(deleted)".
        return [line.split("<", 1)[1].split(">", 1)[0] + (" (deleted)" if ">(deleted)" in line else "")
                for line in log.read_text().splitlines() if "sync(" in line and "<" in line]

    def check(synced, converted, changed):
        """synced against the outputs of the sources converted and the folders changed."""
        outputs = [o for row in nqx.archive.read_catalog(out).itertuples() if row.source in converted
                   for o in row.outputs]
        staging = str(out / ".nqx-archive-staging")
        # Each file as the temporary file that takes its name; never a staging folder.
        assert len([s for s in synced if s.startswith(staging + "/") and s.endswith("(deleted)")]) == len(outputs)
        assert not [s for s in synced if s.startswith(staging) and not s.endswith("(deleted)")]
        folders = [s for s in synced if not s.startswith((staging, str(out / ".catalog"), str(out / "catalog")))]
        assert sorted(folders) == sorted(str(out / f).rstrip("/") for f in changed)

    def with_parents(folders):
        return {"/".join(f.split("/")[:n]) for f in folders for n in range(f.count("/") + 2)} | {""}

    synced = syncs()
    catalog = nqx.archive.read_catalog(out)
    # OUT twice: when the catalog is made, then when everything is done.
    assert synced.count(str(out)) == 2
    synced.remove(str(out))
    check(synced, set(catalog.source), with_parents(os.path.dirname(o) for outputs in catalog.outputs for o in outputs))
    # A rerun: a few sources changed, a folder of outputs gone.
    again = ["big/t007.trc", "big/t250.trc", "small3/registers.dat",
             *(f"deep/er/still/{name}" for name in os.listdir(src / "deep/er/still"))]
    shutil.copy(TRACES[0], src / "big/t007.trc")  # was TRACES[1]
    shutil.copy(TRACES[1], src / "big/t250.trc")
    shutil.copy(REGISTER_FILES[1], src / "small3/registers.dat")
    shutil.rmtree(out / "deep")
    synced = syncs()
    assert synced.count(str(out)) == 1
    check(synced, set(again), {"", "big", "small3/registers", "deep", "deep/er", "deep/er/still",
                               "deep/er/still/registers"})


def test_interrupted_runs_then_a_rerun_give_the_tree_of_one_clean_run(tmp_path):
    src = tmp_path / "archive"
    many_sources(src, 150)
    clean = tmp_path / "clean"
    started = time.monotonic()
    assert archive(src, clean, "-q", "-j", "3").returncode == 0
    clean_seconds = time.monotonic() - started
    reference = tree_of(clean)
    reference_catalog = nqx.archive.read_catalog(clean)[["source", "outputs", "sha256"]]

    moments = random.Random(22)
    for round in range(8):
        out = tmp_path / f"out{round}"
        # Two interrupted runs (the second over what the first left), then one to the end.
        for stop in [("SIGINT", "SIGKILL", "worker")[round % 3], "SIGTERM"]:
            process = subprocess.Popen([sys.executable, "-m", "nqx.archive", "-q", "-j", "3", str(src), str(out)],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                       start_new_session=True)
            time.sleep(moments.uniform(0.3, clean_seconds))
            if stop == "worker":
                for child in children_of(process.pid)[:1]:
                    with contextlib.suppress(ProcessLookupError):
                        os.kill(child, signal.SIGKILL)
            elif stop == "SIGKILL":
                os.killpg(process.pid, signal.SIGKILL)  # the run and its workers, as a crash would
            else:
                os.kill(process.pid, getattr(signal, stop))
            try:
                stdout, stderr = process.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)  # leave no process behind
                raise
            if process.returncode < 0 and stop in ("SIGINT", "SIGTERM"):
                assert process.returncode == -getattr(signal, stop)
                # Unless the signal came while Python was starting or ending, outside the run.
                assert (stderr.endswith(f"nqx-archive: Interrupted by {stop}; run it again to finish\n")
                        or nqx.archive.UNFINISHED not in stdout), stderr
            else:
                assert process.returncode in (0, 1, -signal.SIGKILL), stderr  # it ended before the stop
            if out.exists():
                check_whole(out, reference)
        final = archive(src, out, "-q", "-j", "3")
        assert final.returncode == 0, final.stdout + final.stderr
        assert tree_of(out) == reference, f"round {round}"
        catalog = nqx.archive.read_catalog(out)
        assert set(catalog.status) <= {"converted", "up to date"}
        assert catalog[["source", "outputs", "sha256"]].equals(reference_catalog)


def published(out):
    """How many NQX files a run has put in place under out so far. (Counted in
    the tree: a reader of the catalog of another user's run could make SQLite's
    WAL files its own, which that run could not write then.)"""
    return sum(1 for _, _, names in os.walk(out) for name in names if name.endswith((".nqx", ".DAT")))


def test_dask_runs_stopped_or_losing_a_worker_then_a_rerun_give_the_tree_of_one_clean_run(scratch, cluster):
    prefix = unprivileged()
    src = scratch / "archive"
    many_sources(src, 150)
    give_to_nobody(src)
    clean = scratch / "clean"
    assert archive(src, clean, "-q", "-j", "2", prefix=prefix).returncode == 0
    reference = tree_of(clean)
    import distributed
    with distributed.Client(scheduler_file=str(cluster), timeout=60) as client:
        for stop in ("SIGINT", "worker"):
            out = scratch / f"out-{stop}"
            process = subprocess.Popen([*prefix, sys.executable, "-m", "nqx.archive", "-q", "--scheduler-file",
                                        str(cluster), str(src), str(out)], cwd=scratch, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True, env=environment(prefix, scratch))
            while published(out) < 10 and process.poll() is None:  # stopped among its conversions
                time.sleep(0.005)
            if stop == "worker":  # one worker process killed: its nanny starts another, its tasks run again
                pid = next(iter(client.run(os.getpid).values()))
                os.kill(pid, signal.SIGKILL)
            else:
                process.send_signal(signal.SIGINT)
            try:
                stdout, stderr = process.communicate(timeout=120)
            except subprocess.TimeoutExpired:
                process.kill()  # leave no process behind
                raise
            assert process.returncode in ((0, -signal.SIGINT) if stop == "SIGINT" else (0,)), stdout + stderr
            if stop == "SIGINT":  # unless the run had ended first
                assert nqx.archive.UNFINISHED in stdout or stdout.startswith("150 converted"), stdout
                # The tasks under way ended after their current sources, before the client did.
                assert not (out / nqx.archive.STAGING).exists()
            check_whole(out, reference)
            final = archive(src, out, "-q", "--scheduler-file", cluster, prefix=prefix, cwd=scratch)
            assert final.returncode == 0, final.stdout + final.stderr
            assert tree_of(out) == reference, stop
        client.wait_for_workers(2, timeout=60)


def test_the_output_folder_and_links_in_it(tmp_path):
    src = tmp_path / "archive"
    (src / "sub").mkdir(parents=True)
    shutil.copy(TRACES[0], src / "top.trc")
    shutil.copy(TRACES[0], src / "top.txt")          # the same output as top.trc
    shutil.copy(TRACES[1], src / "sub" / "run.trc")
    shutil.copy(REGISTER_FILES[0], src / "catalog.csv.dat")  # its folder would be the catalog's file
    out = tmp_path / "nqx"
    out.mkdir()
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    (out / "sub").symlink_to(elsewhere)               # a folder of the mirror that is a link
    victim = tmp_path / "victim"
    victim.write_bytes(b"keep")
    (out / "top.nqx").symlink_to(victim)              # an output name that is a link

    result = archive(src, out, "-q", cwd=tmp_path)
    assert result.returncode == 1
    lines = result.stdout.splitlines()
    assert lines[1] == f"Ran in {os.cpu_count()} local worker processes"
    assert lines[:1] + lines[2:] == [
        "1 converted (1 NQX files), 0 up to date, 3 failed, 0 skipped",
        f"  {src / 'catalog.csv.dat'}: its output 'catalog.csv' would take a name of the catalog",
        f"  {src / 'sub/run.trc'}: '{out / 'sub'}' is a symbolic link: not writing through it",
        f"  {src / 'top.txt'}: its output 'top.nqx' is also that of 'top.trc'"]
    assert victim.read_bytes() == b"keep" and list(elsewhere.iterdir()) == []
    assert not (out / "top.nqx").is_symlink()
    assert (out / "top.nqx").read_bytes() == expected_tree(src, {"top.trc": "trace"}, tmp_path)["top.nqx"]

    # The output folder inside the sources is left out of the walk.
    inner = src / "nqx"
    assert archive(src, inner, "-q", cwd=tmp_path).stdout.splitlines()[0] == \
        "2 converted (2 NQX files), 0 up to date, 2 failed, 0 skipped"
    assert not any(source.startswith("nqx/") for source in nqx.archive.read_catalog(inner).source)
    assert archive(src, inner, "-q", cwd=tmp_path).stdout.splitlines()[0] == \
        "0 converted (0 NQX files), 2 up to date, 2 failed, 0 skipped"


@pytest.mark.parametrize("case, message", [
    ("same", "nqx-archive: The output folder '{src}' is the source folder"),
    ("holds", "nqx-archive: The source folder '{src}' lies inside the output folder '{parent}'"),
    ("missing", "nqx-archive: '{missing}' is not a folder"),
    ("busy", "nqx-archive: Another run is writing into '{out}'"),
])
def test_runs_refused_before_anything_is_written(case, message, tmp_path):
    src, out, missing = tmp_path / "archive", tmp_path / "nqx", tmp_path / "none"
    src.mkdir()
    shutil.copy(TRACES[0], src / "run.trc")
    arguments = {"same": (src, src), "holds": (src, tmp_path), "missing": (missing, out), "busy": (src, out)}[case]
    with contextlib.ExitStack() as stack:
        if case == "busy":
            out.mkdir()
            held = os.open(out, os.O_RDONLY)
            stack.callback(os.close, held)
            fcntl.flock(held, fcntl.LOCK_EX)
        result = archive(*arguments, cwd=tmp_path)
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == message.format(src=src, parent=tmp_path, missing=missing, out=out) + "\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == (["archive", "nqx"] if case == "busy" else ["archive"])
    assert not out.exists() or list(out.iterdir()) == []
    assert list(src.iterdir()) == [src / "run.trc"]


def test_usage_errors_and_the_version(tmp_path):
    assert archive("--version").stdout == f"nqx-archive {nqx.__version__}\n"
    for arguments in (["a"], ["a", "b", "-j", "0"], ["a", "b", "-j", "2", "--scheduler", "tcp://x:1"]):
        result = archive(*arguments, cwd=tmp_path)
        assert result.returncode == 2 and result.stderr.startswith("usage: nqx-archive"), arguments
    assert list(tmp_path.iterdir()) == []


def test_progress_bar_on_a_terminal(tmp_path):
    src = tmp_path / "archive"
    src.mkdir()
    shutil.copy(TRACES[0], src / "run.trc")
    leader, follower = pty.openpty()
    with os.fdopen(leader, "rb", buffering=0) as terminal:
        result = subprocess.run([sys.executable, "-m", "nqx.archive", str(src), str(tmp_path / "nqx")],
                                stdout=subprocess.PIPE, stderr=follower, timeout=60, check=False)
        os.close(follower)
        shown = b""
        with contextlib.suppress(OSError):
            while chunk := terminal.read(4096):
                shown += chunk
    assert result.returncode == 0
    assert b"1/1" in shown and b"file/s" in shown  # tqdm's bar, not the count lines


def indented_block(readme, first_line):
    """The indented block of the README that begins with first_line, indent removed."""
    lines = readme.splitlines()
    at = lines.index("    " + first_line)
    block = []
    while at < len(lines) and (lines[at].startswith("    ") or (lines[at] == "" and at + 1 < len(lines)
                                                                and lines[at + 1].startswith("    "))):
        block.append(lines[at][4:])
        at += 1
    return "\n".join(block)


def test_the_readme_shows_what_the_runs_print(tmp_path):
    src = tmp_path / "archive"
    (src / "2023" / "rig").mkdir(parents=True)
    (src / "sub").mkdir()
    for trace in TRACES:
        shutil.copy(trace, src / "2023")
    for register in REGISTER_FILES:
        shutil.copy(register, src / "2023" / "rig")
    (src / "sub" / "damaged.trc").write_bytes(TRACES[1].read_bytes()[:200])
    (src / "notes.txt").write_text("run notes\n")
    readme = (SOURCE_DIR / "README.md").read_text()

    def shown(result):
        return "\n".join("    " + line for line in result.stdout.replace(str(tmp_path), "/home/lab").splitlines())

    runs = [archive("archive", "nqx", "-j", "8", cwd=tmp_path), archive("-q", "-j", "8", "archive", "nqx", cwd=tmp_path)]
    (tmp_path / "nqx" / "2023" / "rig" / "zoom" / "3.DAT").unlink()
    runs.append(archive("-q", "-j", "8", "archive", "nqx", cwd=tmp_path))
    for result in runs:
        assert shown(result) + "\n\n" in readme, result.stdout

    code = indented_block(readme, "import nqx.archive")
    here = os.getcwd()
    os.chdir(tmp_path)
    try:
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            exec(compile(code, "README.md", "exec"), {})
    finally:
        os.chdir(here)
    assert "\n".join("    " + line for line in out.getvalue().splitlines()) + "\n" in readme, out.getvalue()
