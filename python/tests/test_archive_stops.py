"""nqx-archive under hostile surroundings, on real processes: a client stopped
by a signal at every catalog write, sync and rename (strace on the client) or
failed there with a full disk, a killed client, a stuck worker, a full output
folder, a closed standard output, a scheduler refused or lost. Every stop
ends one way (the rows committed kept, the summary printed, the process ended
by the signal, or one error line and exit 1), no traceback reaches the user,
and a rerun gives the tree and the catalog of one clean run.

The sweep over every moment is long: the test command runs a sample of it;
NQX_ARCHIVE_FULL_SWEEP=1 runs all of it."""

import contextlib
import json
import os
import pathlib
import random
import re
import resource
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import time
import uuid

import pytest

import nqx.archive
from test_archive import TRACES, archive, children_of, many_sources, tree_of

FULL_SWEEP = os.environ.get("NQX_ARCHIVE_FULL_SWEEP") == "1"
COMMAND = [sys.executable, "-m", "nqx.archive"]
SUMMARY = re.compile(r"\d+ converted \(\d+ NQX files\), \d+ up to date, \d+ failed, \d+ skipped")


def catalog_of(out):
    """The catalog of a run as a clean run would have it: (source, status, outputs, sha256) per row."""
    frame = nqx.archive.read_catalog(out)
    return [(r.source, r.status, r.outputs, r.sha256) for r in frame.itertuples()]


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    """A small archive and the tree and catalog of one clean run of it."""
    root = tmp_path_factory.mktemp("reference")
    src = root / "archive"
    many_sources(src, 12)
    (src / "notes.txt").write_text("no source\n")
    clean = root / "clean"
    result = archive(src, clean, "-q", "-j", "2")
    assert result.returncode == 0, result.stderr
    return src, tree_of(clean), catalog_of(clean)


def assert_like_a_clean_run(reference, out):
    src, tree, catalog = reference
    rerun = archive(src, out, "-q", "-j", "2")
    assert rerun.returncode == 0, rerun.stdout + rerun.stderr
    assert tree_of(out) == tree
    assert [(s, "converted" if st == "up to date" else st, o, h) for s, st, o, h in catalog_of(out)] == \
        [(s, "converted" if st == "up to date" else st, o, h) for s, st, o, h in catalog]


def assert_like_a_clean_run_of(src, out, tmp_path):
    clean = tmp_path / "clean"
    assert archive(src, clean, "-q", "-j", "2").returncode == 0
    assert_like_a_clean_run((src, tree_of(clean), catalog_of(clean)), out)


def no_traceback(text):
    assert "Traceback (most recent call last)" not in text, text


# --- stops at each catalog write, sync and rename of the client -----------------------

# The client's calls where a stop may fall: SQLite's writes and syncs, the
# folder and file syncs, the renames of the catalog, catalog.csv and the index.
CALLS = ("pwrite64", "fsync", "fdatasync", "rename", "renameat", "renameat2")
FAULTS = ("INT", "TERM", "HUP", "ENOSPC")


def counted_calls(src, tmp_path):
    """How often a clean run's client makes each of CALLS (strace, the client alone)."""
    log = tmp_path / "count.log"
    out = tmp_path / "count"
    subprocess.run(["strace", "-o", str(log), "-e", f"trace={','.join(CALLS)}", *COMMAND, "-q", "-j", "2",
                    str(src), str(out)], capture_output=True, check=True, timeout=120)
    counts = dict.fromkeys(CALLS, 0)
    for line in log.read_text().splitlines():
        name = line.split("(", 1)[0]
        if name in counts and "resumed>" not in line:
            counts[name] += 1
    shutil.rmtree(out)
    return counts


def stop_cases(counts):
    cases = [(call, fault, n) for call, total in counts.items() for n in range(1, total + 1) for fault in FAULTS]
    if FULL_SWEEP:
        return cases
    return random.Random(28).sample(cases, min(16, len(cases)))


def test_stops_at_every_catalog_write_sync_and_rename_end_one_way(reference, tmp_path):
    if not shutil.which("strace"):
        pytest.skip("no strace")
    src = reference[0]
    counts = counted_calls(src, tmp_path)
    assert counts["fsync"] + counts["fdatasync"] > 0 and counts["pwrite64"] > 0, counts
    outcomes = {}
    for call, fault, n in stop_cases(counts):
        out = tmp_path / f"out-{call}-{fault}-{n}"
        inject = f"{call}:error=ENOSPC:when={n}" if fault == "ENOSPC" else f"{call}:signal={fault}:when={n}"
        result = subprocess.run(["strace", "-o", "/dev/null", "-e", f"trace={call}", "-e", f"inject={inject}",
                                 *COMMAND, "-q", "-j", "2", str(src), str(out)],
                                capture_output=True, text=True, timeout=120)
        where = f"{fault} at {call} #{n}: {result.returncode}\n{result.stdout}{result.stderr}"
        no_traceback(result.stderr + result.stdout)
        stdout = result.stdout.splitlines()
        if fault == "ENOSPC":
            # One error line after the summary, or a run that came through (a
            # failed sync or write that the run could do without is no stop).
            assert result.returncode in (0, 1), where
            errors = result.stderr.splitlines()
            assert len(errors) <= 1, where
            if errors:
                assert errors[0].startswith("nqx-archive: ") and any(
                    text in errors[0] for text in ("No space left on device", "database or disk is full",
                                                   "disk I/O error")), where
            outcome = "error line, exit 1" if errors else f"exit {result.returncode} (the run came through)"
        else:
            signum = getattr(signal, f"SIG{fault}")
            assert result.returncode in (-signum, 0), where
            if result.returncode == -signum:
                assert SUMMARY.fullmatch(stdout[0]), where
                assert result.stderr.endswith(f"nqx-archive: Interrupted by SIG{fault}; run it again to finish\n"), \
                    where
                outcome = "summary, ended by the signal"
            else:
                outcome = "exit 0 (this run made fewer such calls: no stop)"
        if out.exists() and (out / "catalog.sqlite").exists():
            nqx.archive.read_catalog(out)  # readable, whatever the moment
        assert_like_a_clean_run(reference, out)
        key = (call, fault, outcome)
        outcomes[key] = outcomes.get(key, 0) + 1
        shutil.rmtree(out)
    # The stop table of the report.
    for (call, fault, outcome), count in sorted(outcomes.items()):
        print(f"STOP {call:10} {fault:7} {outcome}: {count}")


# --- lifetimes ------------------------------------------------------------------------

def alive(pid):
    try:
        state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def test_a_killed_client_leaves_no_worker_and_the_output_folder_free(reference, tmp_path):
    src = tmp_path / "archive"
    many_sources(src, 600)  # more than three workers convert in a second
    clean = tmp_path / "clean"
    assert archive(src, clean, "-q", "-j", "3").returncode == 0
    for moment in (0.2, 0.6):
        # A folder of its own for each kill: a run into a folder that an
        # earlier one half filled may finish before it can be killed.
        out = tmp_path / f"out-{moment}"
        process = subprocess.Popen([*COMMAND, "-q", "-j", "3", str(src), str(out)], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        assert wait_for(lambda: len(children_of(process.pid)) >= 3, 30)
        time.sleep(moment)
        workers = children_of(process.pid)
        os.kill(process.pid, signal.SIGKILL)  # the client alone, as the out-of-memory killer would
        process.wait()
        assert wait_for(lambda: not any(alive(w) for w in workers), 5), [w for w in workers if alive(w)]
        # The lock died with its holder: the next run is not refused, and gives a clean run's tree.
        final = archive(src, out, "-q", "-j", "3")
        assert final.returncode == 0, final.stdout + final.stderr
        assert tree_of(out) == tree_of(clean)
        assert not any(name.startswith(".catalog.") for name in os.listdir(out))


def test_a_stuck_worker_fails_its_source_and_the_run_goes_on(reference, tmp_path):
    src = tmp_path / "archive"
    many_sources(src, 40)
    out = tmp_path / "out"
    started = time.monotonic()
    process = subprocess.Popen([*COMMAND, "-q", "-j", "2", "--task-timeout", "2", str(src), str(out)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert wait_for(lambda: len(children_of(process.pid)) >= 2, 30)
    stuck = children_of(process.pid)[0]
    os.kill(stuck, signal.SIGSTOP)  # as a hung network file system would hold it
    try:
        stdout, stderr = process.communicate(timeout=60)
    finally:
        with contextlib.suppress(ProcessLookupError):
            os.kill(stuck, signal.SIGKILL)
    assert time.monotonic() - started < 30
    assert process.returncode == 1 and stderr == "", stdout + stderr
    lines = stdout.splitlines()
    failures = [line for line in lines if "--task-timeout" in line]
    assert len(failures) == 1, stdout
    assert "its conversion took longer than 2 s (--task-timeout): the worker was ended" in failures[0]
    assert lines[0].startswith("39 converted"), stdout
    assert not alive(stuck)
    rerun = archive(src, out, "-q", "-j", "2")
    assert rerun.returncode == 0 and rerun.stdout.startswith("1 converted (1 NQX files), 39 up to date"), rerun.stdout


# --- a full output folder -------------------------------------------------------------

@contextlib.contextmanager
def small_tmpfs(tmp_path, size):
    if os.geteuid() != 0 or not shutil.which("mount"):
        pytest.skip("mounting a tmpfs needs root")
    mount = tmp_path / f"full-{uuid.uuid4().hex[:8]}"
    mount.mkdir()
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", f"nqx-archive-{mount.name}", str(mount)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        pytest.skip(f"no tmpfs: {result.stderr.strip()}")
    try:
        yield mount
    finally:
        subprocess.run(["umount", "-l", str(mount)], check=False)


def check_stopped_by_no_room(result, out, reasons):
    text = result.stdout + result.stderr
    no_traceback(text)
    assert result.returncode == 1, text
    errors = result.stderr.splitlines()
    assert len(errors) == 1 and errors[0].startswith("nqx-archive: "), text
    assert any(reason in errors[0] for reason in reasons), text
    assert SUMMARY.fullmatch(result.stdout.splitlines()[0]), text
    if (out / "catalog.sqlite").exists():
        catalog = nqx.archive.read_catalog(out)
        for row in catalog.itertuples():  # what a row says converted is there
            if row.status == "converted":
                assert all((out / o).is_file() for o in row.outputs)


def test_a_full_output_folder_is_one_error_line_and_keeps_the_rows(tmp_path):
    src = tmp_path / "archive"
    many_sources(src, 150)
    with small_tmpfs(tmp_path, "160k") as mount:
        out = mount / "nqx"
        result = archive(src, out, "-q", "-j", "2")
        check_stopped_by_no_room(result, out, ("No space left on device", "database or disk is full"))


def test_a_file_size_limit_is_one_error_line(tmp_path):
    src = tmp_path / "archive"
    many_sources(src, 150)
    out = tmp_path / "nqx"

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (48 * 1024, 48 * 1024))
    result = subprocess.run([*COMMAND, "-q", "-j", "2", str(src), str(out)], capture_output=True, text=True,
                            preexec_fn=limit, timeout=120)
    check_stopped_by_no_room(result, out, ("File too large", "disk I/O error"))


# --- the command's surroundings -------------------------------------------------------

def test_a_closed_standard_output_is_quiet(reference, tmp_path):
    src = reference[0]
    # A reader that went away (| head -1), and no standard output at all (>&-).
    process = subprocess.Popen([*COMMAND, "-j", "2", str(src), str(tmp_path / "piped")], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    process.stdout.close()
    stderr = process.stderr.read()
    process.wait(timeout=120)
    assert process.returncode == 0 and "Traceback" not in stderr and "Error" not in stderr, stderr
    closed = subprocess.run(["sh", "-c", 'exec "$@" >&-', "sh", *COMMAND, "-q", "-j", "2", str(src),
                             str(tmp_path / "closed")], capture_output=True, text=True, timeout=120)
    assert (closed.returncode, closed.stderr) == (0, "")
    assert tree_of(tmp_path / "closed") == reference[1]


@pytest.mark.parametrize("arguments, message", [
    (["", "out"], "nqx-archive: The source folder name is empty"),
    (["src", ""], "nqx-archive: The output folder name is empty"),
])
def test_an_empty_folder_name_is_refused(arguments, message, tmp_path):
    (tmp_path / "src").mkdir()
    shutil.copy(TRACES[0], tmp_path / "src")
    result = archive(*arguments, cwd=tmp_path)
    assert (result.returncode, result.stdout, result.stderr) == (2, "", message + "\n")
    assert sorted(os.listdir(tmp_path)) == ["src"]


def test_a_catalog_without_its_table_is_one_line_and_a_run_makes_it_whole(reference, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    sqlite3.connect(out / "catalog.sqlite").close()  # as a creation cut short by an older version left it
    (out / "catalog.sqlite").write_bytes(b"")
    with pytest.raises(nqx.archive.ArchiveError) as raised:
        nqx.archive.read_catalog(out)
    assert str(raised.value) == f"Catalog '{out / 'catalog.sqlite'}' cannot be read: no such table: catalog"
    assert_like_a_clean_run(reference, out)


def test_reasons_do_not_depend_on_the_run(tmp_path):
    """A failure's reason names the output as it would be, never the staging
    folder of the run (whose name holds a process id), and is never cut."""
    src = tmp_path / "archive" / ("a-long-folder-name-" * 12)
    src.mkdir(parents=True)
    shutil.copy(TRACES[0], src / "good.trc")
    waterfall = (pathlib.Path(os.environ["EXAMPLES_DIR"]) / "register" / "waterfall.dat").read_bytes()
    (src / "twice.dat").write_bytes(waterfall + waterfall)  # its second register 5 fails, naming its output
    reasons = []
    for run in range(2):  # two clean runs into the same folder
        shutil.rmtree(tmp_path / "one", ignore_errors=True)
        result = archive(tmp_path / "archive", tmp_path / "one", "-q", "-j", "2")
        assert result.returncode == 1, result.stderr
        reasons.append(list(nqx.archive.read_catalog(tmp_path / "one").reason))
    assert reasons[0] == reasons[1]
    assert all(".nqx-archive-staging" not in (r or "") for r in reasons[0])
    assert f"'{tmp_path / 'one' / ('a-long-folder-name-' * 12) / 'twice' / '5.DAT'}'" in "".join(r or "" for r in reasons[0])


# --- a Dask scheduler that cannot be reached, or is lost --------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_a_refused_scheduler_is_said_within_ten_seconds(reference, tmp_path):
    pytest.importorskip("distributed")
    port = free_port()
    started = time.monotonic()
    result = archive(reference[0], tmp_path / "out", "-q", "--scheduler", f"tcp://127.0.0.1:{port}")
    assert time.monotonic() - started < 12
    assert result.returncode == 1 and result.stdout == ""
    assert result.stderr.startswith(f"nqx-archive: No Dask scheduler at 'tcp://127.0.0.1:{port}': ")
    assert len(result.stderr.splitlines()) == 1, result.stderr


def test_a_lost_scheduler_is_one_line_within_the_timeout_and_the_catalog_stays(tmp_path):
    pytest.importorskip("distributed")
    dask = shutil.which("dask")
    if not dask:
        pytest.skip("no dask command")
    src = tmp_path / "archive"
    many_sources(src, 400)
    scheduler_file = tmp_path / "scheduler.json"
    common = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True, cwd=tmp_path)
    scheduler = subprocess.Popen([dask, "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                  "--scheduler-file", str(scheduler_file)], **common)
    workers = None
    try:
        assert wait_for(scheduler_file.exists, 60)
        workers = subprocess.Popen([dask, "worker", "--scheduler-file", str(scheduler_file), "--nworkers", "1",
                                    "--nthreads", "1", "--no-dashboard", "--local-directory",
                                    str(tmp_path / "workers")], **common)
        out = tmp_path / "out"
        process = subprocess.Popen([*COMMAND, "-q", "--timeout", "3", "--scheduler-file", str(scheduler_file),
                                    str(src), str(out)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        def converted_rows_committed():
            try:
                return "converted" in set(nqx.archive.read_catalog(out).status)
            except (OSError, sqlite3.Error):
                return False

        # Rows of converted sources committed: then the scheduler is lost.
        assert wait_for(converted_rows_committed, 60)
        os.killpg(scheduler.pid, signal.SIGKILL)
        lost = time.monotonic()
        stdout, stderr = process.communicate(timeout=60)
        assert time.monotonic() - lost < 3 + 10, "not within the timeout"
        assert process.returncode == 1, stdout + stderr
        no_traceback(stderr)
        assert stderr.splitlines() == [f"nqx-archive: Lost the Dask scheduler at '{json.loads(scheduler_file.read_text())['address']}': "
                                       "no answer for 3 s"], stderr
        assert SUMMARY.fullmatch(stdout.splitlines()[0])
        catalog = nqx.archive.read_catalog(out)  # the rows committed before the loss
        assert 0 < sum(catalog.status == "converted") < 400
        assert_like_a_clean_run_of(src, out, tmp_path)
    finally:
        for child in (workers, scheduler):
            if child is not None:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(child.pid, signal.SIGKILL)
                child.wait()


@contextlib.contextmanager
def dask_cluster(tmp_path, workers):
    """A scheduler and `workers` one-thread worker processes on 127.0.0.1: (the
    scheduler file, the pids of the worker processes)."""
    pytest.importorskip("distributed")
    dask = shutil.which("dask")
    if not dask:
        pytest.skip("no dask command")
    scheduler_file = tmp_path / "scheduler.json"
    common = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True, cwd=tmp_path)
    processes = [subprocess.Popen([dask, "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                   "--scheduler-file", str(scheduler_file)], **common)]
    try:
        assert wait_for(scheduler_file.exists, 60)
        processes.append(subprocess.Popen([dask, "worker", "--scheduler-file", str(scheduler_file), "--host",
                                           "127.0.0.1", "--nworkers", str(workers), "--nthreads", "1",
                                           "--no-dashboard", "--local-directory", str(tmp_path / "workers")],
                                          **common))
        import distributed
        with distributed.Client(scheduler_file=str(scheduler_file), timeout=60) as client:
            client.wait_for_workers(workers, timeout=60)
            pids = sorted(client.run(os.getpid).values())
        yield scheduler_file, pids
    finally:
        for process in reversed(processes):
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGCONT)
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def test_a_stuck_dask_worker_fails_its_task_and_the_run_goes_on(tmp_path):
    src = tmp_path / "archive"
    many_sources(src, 600)
    out = tmp_path / "out"
    with dask_cluster(tmp_path, 2) as (scheduler_file, pids):
        process = subprocess.Popen([*COMMAND, "-q", "--task-timeout", "1", "--scheduler-file", str(scheduler_file),
                                    str(src), str(out)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # A task of the worker under way (its count of sources done lies in
        # the staging area, named with the worker's pid): then it stops.
        staging = out / ".nqx-archive-staging"
        assert wait_for(lambda: any(f".{pids[0]}." in p.name for p in staging.glob("task.*.progress")), 60)
        os.kill(pids[0], signal.SIGSTOP)  # its task never ends; the scheduler still counts it a worker for a while
        stdout, stderr = process.communicate(timeout=90)
        no_traceback(stdout + stderr)
        lines = stdout.splitlines()
        stuck = [line for line in lines if "(--task-timeout): given up" in line]
        assert process.returncode == (1 if stuck else 0) and stderr == "", stdout + stderr
        converted = int(lines[0].split()[0])
        # The source the stuck worker was on fails (none when it stopped
        # between two); the rest of its task, and the tasks held behind it,
        # go to the other worker.
        assert converted + len(stuck) == 600 and len(stuck) <= 1, stdout


def test_catalog_csv_opens_in_spreadsheets(tmp_path):
    """catalog.csv is valid UTF-8 whatever the names' bytes, and no name is a
    formula there; SQLite keeps the exact names."""
    pandas = pytest.importorskip("pandas")
    src = tmp_path / "archive"
    src.mkdir()
    names = [b"=HYPERLINK(1).trc", b"+1.trc", b"reg\xfe\xfe.trc", b"a;b.trc"]
    for name in names:
        shutil.copy(TRACES[0], os.path.join(os.fsencode(src), name))
    result = archive(src, tmp_path / "out", "-q", "-j", "2")
    assert result.returncode == 0, result.stderr
    table = pandas.read_csv(tmp_path / "out" / "catalog.csv", encoding="utf-8")
    assert sorted(table.source) == sorted(["'+1.trc", "'=HYPERLINK(1).trc", "a;b.trc", "reg\\xfe\\xfe.trc"])
    assert sorted(map(json.loads, table.outputs)) == sorted([["+1.nqx"], ["=HYPERLINK(1).nqx"], ["a;b.nqx"],
                                                            ["reg\\xfe\\xfe.nqx"]])
    assert sorted(os.fsencode(s) for s in nqx.archive.read_catalog(tmp_path / "out").source) == sorted(names)
