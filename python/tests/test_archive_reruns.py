"""nqx-archive's reruns: the quick check of sizes, times and inodes, --verify,
catalogs that cannot be trusted, --include/--exclude, --dry-run and
--points, run as a user runs them (python3 -m nqx.archive)."""

import json
import os
import pathlib
import re
import shutil
import sqlite3
import subprocess
import sys

import pytest

import nqx.archive
from conftest import REGISTER_FILES, REGISTER_PROGRAM, TRACES
from test_archive import archive, expected_tree, tree_of

CATALOG = "catalog.sqlite"
CATALOG_FILES = {CATALOG, CATALOG + "-wal", CATALOG + "-shm"}


def small_archive(src):
    """Two folders of traces and register files: {source: kind}."""
    sources = {}
    for folder in ("a", "b"):
        (src / folder).mkdir(parents=True)
        for trace in TRACES:
            shutil.copy(trace, src / folder / (trace.stem + ".trc"))
            sources[f"{folder}/{trace.stem}.trc"] = "trace"
        for register in REGISTER_FILES[:2]:
            shutil.copy(register, src / folder / register.name)
            sources[f"{folder}/{register.name}"] = "register"
    return sources


def statuses(out):
    catalog = nqx.archive.read_catalog(out)
    return dict(zip(catalog.source, catalog.status))


def forget_the_hashes(out):
    """Puts a wrong SHA-256 in every row: a source that is hashed again is
    then converted again, one that the quick check finds up to date is not."""
    db = sqlite3.connect(out / CATALOG)
    with db:
        db.execute("UPDATE catalog SET sha256 = ? WHERE sha256 IS NOT NULL", ("0" * 64,))
    db.close()


def touch(path):
    os.utime(path, ns=(path.stat().st_atime_ns, path.stat().st_mtime_ns + 1_000_000_000))


def edit_keeping_size_and_time(path):
    before = path.stat()
    data = bytearray(path.read_bytes())
    data[-1] ^= 0x01
    path.write_bytes(bytes(data))
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))  # only the change time tells


def new_inode_same_times(path):
    copy = path.with_name(path.name + ".copy")
    shutil.copy2(path, copy)
    os.replace(copy, path)


# What is done between two runs, and which sources (after the wrong hashes) are
# converted again because the quick check sends them to be hashed.
CHANGES = [
    ("nothing", lambda src, out: None, set()),
    ("source touched", lambda src, out: touch(src / "a" / "power_spectrum.trc"), {"a/power_spectrum.trc"}),
    ("source edited, same size and time", lambda src, out: edit_keeping_size_and_time(src / "a" / "linear.dat"),
     {"a/linear.dat"}),
    ("source replaced by a copy", lambda src, out: new_inode_same_times(src / "b" / "complex_spectrum.trc"),
     {"b/complex_spectrum.trc"}),
    ("output touched", lambda src, out: touch(out / "b" / "power_spectrum.nqx"), {"b/power_spectrum.trc"}),
    ("output replaced by a copy", lambda src, out: new_inode_same_times(out / "a" / "time_record.nqx"),
     {"a/time_record.trc"}),
    ("output removed", lambda src, out: (out / "b" / "autopower" / "2.DAT").unlink(), {"b/autopower.dat"}),
]


@pytest.mark.parametrize("change, changed, redone", CHANGES, ids=[c[0] for c in CHANGES])
def test_the_quick_check_finds_what_changed_without_reading_the_rest(change, changed, redone, tmp_path):
    src, out = tmp_path / "archive", tmp_path / "nqx"
    sources = small_archive(src)
    assert archive(src, out, "-q", "-j", "2").returncode == 0
    forget_the_hashes(out)
    changed(src, out)
    result = archive(src, out, "-q", "-j", "2")
    assert result.returncode == 0, result.stderr
    converted = {s for s, status in statuses(out).items() if status == "converted"}
    assert converted == redone
    assert tree_of(out) == expected_tree(src, sources, tmp_path)
    # What was converted or hashed is recorded again: the next rerun finds all up to date.
    again = archive(src, out, "-q", "-j", "2")
    assert again.stdout.startswith(f"0 converted (0 NQX files), {len(sources)} up to date"), again.stdout
    if change != "nothing":
        # --verify hashes everything: the wrong hashes of the rows not redone are found.
        forget_the_hashes(out)
        verified = archive(src, out, "-q", "-j", "2", "--verify")
        assert verified.stdout.startswith(f"{len(sources)} converted"), verified.stdout


def opened_by_the_client(src, out, *options):
    """A run's result and the files (not folders) under src or out that its
    client opened (strace, the client alone: its workers do the conversions)."""
    log = out.parent / "opened.log"
    result = subprocess.run(["strace", "-o", str(log), "-e", "trace=open,openat", sys.executable, "-m",
                             "nqx.archive", "-q", *options, str(src), str(out)], capture_output=True, text=True,
                            check=False)
    opened = set()
    for line in log.read_text(errors="replace").splitlines():
        found = re.search(r'open(?:at)?\((?:AT_FDCWD|\d+<?[^,]*), "([^"]+)", ([A-Z_|]+)', line)
        if found and "O_DIRECTORY" not in found.group(2):
            path = found.group(1)
            if path.startswith((f"{src}/", f"{out}/")) or "/" not in path:
                opened.add(os.path.relpath(path, out) if path.startswith(f"{out}/") else path)
    log.unlink()
    return result, opened


def stamps(out, names):
    """{name: (inode, mtime_ns, bytes)} of files in out."""
    return {name: ((out / name).stat().st_ino, (out / name).stat().st_mtime_ns, (out / name).read_bytes())
            for name in names}


def changes_recorded(out):
    db = sqlite3.connect(out / CATALOG)
    try:
        return db.execute("SELECT count FROM changes").fetchone()[0]
    finally:
        db.close()


def test_a_rerun_that_changes_nothing_opens_no_file_and_writes_nothing(tmp_path):
    if not shutil.which("strace"):
        pytest.skip("no strace")
    src, out = tmp_path / "archive", tmp_path / "nqx"
    sources = small_archive(src)
    (src / "notes.txt").write_text("not a measurement\n")
    (src / "a" / "link.trc").symlink_to("power_spectrum.trc")
    assert archive(src, out, "-q", "-j", "2").returncode == 0
    assert archive(src, out, "-q", "-j", "2").returncode == 0  # converted: now up to date
    exports = ["catalog.csv", "index.html"]
    before, catalog, changes = stamps(out, exports), nqx.archive.read_catalog(out), changes_recorded(out)

    # No source, no file that is no source and no output is opened; no row,
    # catalog.csv or index page is written.
    result, opened = opened_by_the_client(src, out, "-j", "2")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [f"0 converted (0 NQX files), {len(sources)} up to date, 0 failed, 2 skipped",
                                          "Ran on this client alone: nothing needed a worker process"]
    assert opened == CATALOG_FILES, opened
    assert stamps(out, exports) == before and changes_recorded(out) == changes
    assert nqx.archive.read_catalog(out).equals(catalog)

    # Missing or not as written: made again, the same.
    (out / "catalog.csv").unlink()
    (out / "index.html").write_bytes(before["index.html"][2][:-100])
    assert archive(src, out, "-q").returncode == 0
    assert {n: s[2] for n, s in stamps(out, exports).items()} == {n: s[2] for n, s in before.items()}
    with open(out / "catalog.csv", "ab") as f:
        f.write(b"edited,by,hand\n")
    (out / "index.html").unlink()
    assert archive(src, out, "-q").returncode == 0
    assert {n: s[2] for n, s in stamps(out, exports).items()} == {n: s[2] for n, s in before.items()}

    # A row edited by hand, a source touched: both written again, showing it.
    db = sqlite3.connect(out / CATALOG)
    with db:
        db.execute("UPDATE catalog SET seconds = 42.5 WHERE source = 'a/linear.dat'")
    db.close()
    now = stamps(out, exports)
    assert archive(src, out, "-q").returncode == 0
    csv_text = (out / "catalog.csv").read_text()
    assert "a/linear.dat,register,up to date,,"  in csv_text and ",42.5," in csv_text
    assert all(stamps(out, exports)[name][0] != now[name][0] for name in exports)
    touch(src / "b" / "linear.dat")
    now = stamps(out, exports)
    assert archive(src, out, "-q").returncode == 0
    assert all(stamps(out, exports)[name][0] != now[name][0] for name in exports)
    # --verify writes them whatever they say.
    now = stamps(out, exports)
    assert archive(src, out, "-q", "--verify").returncode == 0
    assert all(stamps(out, exports)[name][0] != now[name][0] for name in exports)


def test_a_file_that_is_no_source_is_looked_at_again_when_it_changed(tmp_path):
    if not shutil.which("strace"):
        pytest.skip("no strace")
    src, out = tmp_path / "archive", tmp_path / "nqx"
    sources = small_archive(src)
    notes, data = src / "notes.txt", src / "b" / "data.bin"
    notes.write_text("not a measurement\n")
    data.write_bytes(bytes(300))
    assert archive(src, out, "-q").returncode == 0
    rows = nqx.archive.read_catalog(out).set_index("source")
    assert (rows.loc["notes.txt", "size"], rows.loc["notes.txt", "inode"]) == (notes.stat().st_size, notes.stat().st_ino)

    # Grown but still no source: opened again, its row records it as it is now.
    with open(notes, "a") as f:
        f.write("more notes\n")
    result, opened = opened_by_the_client(src, out)
    assert result.stdout.startswith(f"0 converted (0 NQX files), {len(sources)} up to date, 0 failed, 2 skipped")
    assert {path for path in opened if path.startswith(f"{src}/")} == {str(notes)}, opened
    assert nqx.archive.read_catalog(out).set_index("source").loc["notes.txt", "size"] == notes.stat().st_size
    # Now a trace (the same size and time, another change time): converted.
    size, mtime = data.stat().st_size, data.stat().st_mtime_ns
    trace = TRACES[0].read_bytes()
    data.write_bytes(trace + bytes(size - len(trace)) if len(trace) < size else trace)
    os.utime(data, ns=(mtime, mtime))
    result = archive(src, out, "-q")
    assert result.stdout.startswith(f"1 converted (1 NQX files), {len(sources)} up to date, 0 failed, 1 skipped"), \
        result.stdout + result.stderr
    assert (out / "b" / "data.nqx").exists()
    # A source removed and another added in one run: the removed one's row is
    # dropped, the new one's kept, the others' as they were.
    (src / "a" / "linear.dat").unlink()
    shutil.copy(TRACES[1], src / "a" / "new.trc")
    assert archive(src, out, "-q").returncode == 0
    assert set(statuses(out)) == (set(sources) - {"a/linear.dat"}) | {"a/new.trc", "b/data.bin", "notes.txt"}


def test_rows_are_found_beside_a_large_subfolder_and_under_names_that_are_not_utf8(tmp_path):
    # A folder's rows are read as a range of the catalog, which also holds its
    # subfolders' rows; a name that is not UTF-8 has its row as bytes.
    src, out = tmp_path / "archive", tmp_path / "nqx"
    (src / "x" / "y").mkdir(parents=True)
    shutil.copy(TRACES[0], src / "x" / "top.trc")
    odd = os.path.join(os.fsencode(src / "x"), b"odd\xff.trc")
    shutil.copy(TRACES[1], odd)
    for i in range(80):
        shutil.copy(TRACES[i % 2], src / "x" / "y" / f"{i:02d}.trc")
    assert archive(src, out, "-q").stdout.startswith("82 converted")
    for _ in range(2):
        again = archive(src, out, "-q")
        assert again.stdout.startswith("0 converted (0 NQX files), 82 up to date, 0 failed, 0 skipped"), again.stdout
    # Rows of sources gone from a folder, and of a folder gone: dropped.
    for i in range(0, 80, 2):
        (src / "x" / "y" / f"{i:02d}.trc").unlink()
    half = archive(src, out, "-q")
    assert half.stdout.startswith("0 converted (0 NQX files), 42 up to date, 0 failed, 0 skipped"), half.stdout
    kept = {"x/top.trc", os.fsdecode(b"x/odd\xff.trc")}
    assert set(statuses(out)) == kept | {f"x/y/{i:02d}.trc" for i in range(1, 80, 2)}
    shutil.rmtree(src / "x" / "y")
    gone = archive(src, out, "-q")
    assert gone.stdout.startswith("0 converted (0 NQX files), 2 up to date, 0 failed, 0 skipped"), gone.stdout
    assert set(statuses(out)) == kept


def test_catalog_csv_cells_are_as_the_rules_of_names_and_formulas_give_them():
    # catalog.csv takes most cells as they stand, by a pattern asked of the
    # rules once: it must give what the rules give, cell by cell.
    from nqx.archive import catalog, records
    texts = [chr(code) for code in range(128)] + [
        "", "2023/rig/linear.dat", "=HYPERLINK(1).trc", "+1", "-x", "@a", "a=b", "a\x7fb", "caf\u00e9", "\u2028",
        os.fsdecode(b"reg\xfe\xfe.trc"), "a\\b", 'say "hi"', "[1, 2]"]
    for text in texts:
        assert catalog._text_cell(text) == nqx._nqx.spreadsheet_text(nqx.archive.shown(text)), repr(text)
    for outputs in ([], *([t] for t in texts), texts[30:40], ["a/1.DAT", "a/2.DAT"]):
        expected = json.dumps([nqx.archive.shown(o) for o in outputs], ensure_ascii=False)
        assert catalog._outputs_cell(records.json_text(outputs)) == expected, repr(outputs)


def test_the_rows_record_the_files_as_they_are(tmp_path):
    src, out = tmp_path / "archive", tmp_path / "nqx"
    sources = small_archive(src)
    assert archive(src, out, "-q").returncode == 0
    catalog = nqx.archive.read_catalog(out)
    for row in catalog.itertuples():
        info = (src / row.source).stat()
        assert (row.size, row.mtime_ns, row.ctime_ns, row.inode) == (
            info.st_size, info.st_mtime_ns, info.st_ctime_ns, info.st_ino)
        assert row.output_stats == [[(out / o).stat().st_size, (out / o).stat().st_mtime_ns,
                                     (out / o).stat().st_ctime_ns, (out / o).stat().st_ino] for o in row.outputs]
        assert row.points == ([[1, 0], [2, 0]] if sources[row.source] == "register" else None)
        assert row.client_host == row.host


def rewrite_row(out, source, **columns):
    db = sqlite3.connect(out / CATALOG)
    with db:
        for column, value in columns.items():
            db.execute(f"UPDATE catalog SET {column} = ? WHERE source = ?", (value, source))
    db.close()


# Rows that cannot be trusted: (what, the columns set on the row of a/power_spectrum.trc, the reason shown).
HOSTILE_ROWS = [
    ("outside OUT", {"outputs": '["../victim.nqx"]'},
     "its output '../victim.nqx' is not a plain path inside the output folder"),
    ("absolute", {"outputs": json.dumps(["/VICTIM"])}, "its output '/VICTIM' is not a plain path inside the output folder"),
    ("another source's", {"outputs": '["b/power_spectrum.nqx"]'},
     "its output 'b/power_spectrum.nqx' is not where its NQX file goes"),
    ("not JSON", {"outputs": "a/power_spectrum.nqx"}, "its outputs or their records are not JSON"),
    ("not a list", {"outputs": '{"a": 1}'}, "its outputs are not a list of paths"),
    ("paths with a NUL", {"outputs": '["a/power\\u0000spectrum.nqx"]'},
     "its output 'a/power\\x00spectrum.nqx' is not a plain path inside the output folder"),
    ("a kind of its own", {"kind": "weird"}, "its kind 'weird' is not trace, register or other"),
]


@pytest.mark.parametrize("what, columns, why", HOSTILE_ROWS, ids=[r[0] for r in HOSTILE_ROWS])
def test_a_row_that_cannot_be_trusted_is_said_once_and_its_source_converted_again(what, columns, why, tmp_path):
    src, out = tmp_path / "archive", tmp_path / "nqx"
    sources = small_archive(src)
    assert archive(src, out, "-q").returncode == 0
    victim = tmp_path / "victim.nqx"
    victim.write_bytes(b"keep")
    columns = {k: v.replace("/VICTIM", str(victim)) if isinstance(v, str) else v for k, v in columns.items()}
    why = why.replace("/VICTIM", str(victim))
    (out / "a" / "power_spectrum.nqx").unlink()  # the real output is gone
    rewrite_row(out, "a/power_spectrum.trc", **columns)
    for option in (("--dry-run",), ()):
        result = archive(src, out, "-q", *option)
        assert result.returncode == 0, result.stderr
        catalog_name = out / CATALOG
        assert result.stderr == (f"nqx-archive: The catalog '{catalog_name}' has a row that cannot be trusted "
                                 f"(that of 'a/power_spectrum.trc': {why}): not used, its source "
                                 f"{'would be converted again' if option else 'converted again'}\n")
        if option:
            assert f"  {src / 'a/power_spectrum.trc'}: to convert\n" in result.stdout
        else:
            assert result.stdout.startswith(f"1 converted (1 NQX files), {len(sources) - 1} up to date")
    assert victim.read_bytes() == b"keep"
    assert tree_of(out) == expected_tree(src, sources, tmp_path)
    assert statuses(out)["a/power_spectrum.trc"] == "converted"


def test_catalogs_of_other_shapes(tmp_path):
    src, out = tmp_path / "archive", tmp_path / "nqx"
    sources = small_archive(src)
    out.mkdir()
    # A table of other columns is refused before anything is written.
    db = sqlite3.connect(out / CATALOG)
    db.execute("CREATE TABLE catalog (source PRIMARY KEY, outputs TEXT, extra TEXT)")
    db.commit()
    db.close()
    result = archive(src, out, "-q")
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == (f"nqx-archive: The catalog '{out / CATALOG}' is not one that nqx-archive writes "
                             "(its table has other columns): not trusting it; move it away to convert every "
                             "source again\n")
    assert sorted(p.name for p in out.iterdir()) == [CATALOG]
    # A catalog of the first version (nine columns, no records of the files)
    # is read, and then gains the columns: its sources are hashed, not converted.
    (out / CATALOG).unlink()
    assert archive(src, out, "-q").returncode == 0
    db = sqlite3.connect(out / CATALOG)
    db.executescript("""
        CREATE TABLE old AS SELECT source, kind, status, reason, outputs, host, seconds, size, sha256 FROM catalog;
        DROP TABLE catalog;
        CREATE TABLE catalog (source PRIMARY KEY, kind TEXT NOT NULL, status TEXT NOT NULL, reason TEXT,
            outputs TEXT NOT NULL, host TEXT, seconds REAL, size INTEGER, sha256 TEXT);
        INSERT INTO catalog SELECT * FROM old;
        DROP TABLE old;""")
    db.close()
    old = nqx.archive.read_catalog(out)
    assert old.mtime_ns.isna().all() and len(old) == len(sources)
    result = archive(src, out, "-q")
    assert result.stdout.startswith(f"0 converted (0 NQX files), {len(sources)} up to date"), result.stdout
    assert not nqx.archive.read_catalog(out).mtime_ns.isna().any()


def test_include_and_exclude_as_rsync_reads_them(tmp_path):
    src, out = tmp_path / "archive", tmp_path / "nqx"
    sources = small_archive(src)
    traces = {s for s, kind in sources.items() if kind == "trace"}
    result = archive(src, out, "-q", "--include", "*/", "--include", "*.trc", "--exclude", "*")
    assert result.returncode == 0, result.stderr
    assert set(statuses(out)) == traces
    # An excluded folder is not entered; the rows of what is left out stay.
    result = archive(src, out, "-q", "--exclude", "/b/")
    assert set(statuses(out)) == {s for s in sources if s.startswith("a/")} | {s for s in traces if s.startswith("b/")}
    assert archive(src, out, "-q").returncode == 0
    assert set(statuses(out)) == set(sources)
    assert tree_of(out) == expected_tree(src, sources, tmp_path)
    # The first rule that matches decides; '**' crosses folders, '?' and sets match one character.
    result = archive(src, out, "-q", "--verify", "--exclude", "/a/**", "--include", "*_spectrum.tr[c]",
                     "--exclude", "*.???")
    assert set(s for s, status in statuses(out).items() if status == "up to date") >= {"b/power_spectrum.trc"}
    assert result.stdout.startswith("0 converted (0 NQX files), 2 up to date"), result.stdout


def test_a_dry_run_shows_the_plan_and_writes_nothing(tmp_path):
    src, out = tmp_path / "archive", tmp_path / "nqx"
    sources = small_archive(src)
    (src / "cut.trc").write_bytes(TRACES[0].read_bytes()[:200])
    (src / "notes.txt").write_text("notes\n")
    first = archive(src, out, "--dry-run")
    assert first.returncode == 0 and first.stderr == ""
    lines = first.stdout.splitlines()
    assert lines[-1] == f"Dry run: {len(sources) + 1} to convert, 0 to check, 0 up to date, 0 failed, 1 skipped; nothing written"
    assert f"  {src / 'a/linear.dat'}: to convert" in lines
    assert not out.exists()
    assert archive(src, out, "-q").returncode == 1  # the cut trace
    before = {p: p.read_bytes() for p in out.rglob("*") if p.is_file()}
    touch(src / "a" / "linear.dat")
    again = archive(src, out, "-n")
    assert again.stdout.splitlines() == [  # in the walk's order: a folder's files, then its folders
        f"  {src / 'cut.trc'}: to convert",  # a failure leaves no record to check
        f"  {src / 'a/linear.dat'}: to check",
        f"Dry run: 1 to convert, 1 to check, {len(sources) - 1} up to date, 0 failed, 1 skipped; nothing written"]
    assert {p: p.read_bytes() for p in out.rglob("*") if p.is_file()} == before


def test_points_are_those_of_10tonqx_and_a_change_makes_register_files_out_of_date(tmp_path):
    src, out = tmp_path / "archive", tmp_path / "nqx"
    sources = small_archive(src)
    registers = {s for s, kind in sources.items() if kind == "register"}
    assert archive(src, out, "-q", "--points", "0,7,Z", "--points", "1,-4,8").returncode == 0
    programs = tmp_path / "programs"
    programs.mkdir()
    run = subprocess.run([REGISTER_PROGRAM, "/P:0,7,3", "/P:1,-4,8", "--", str(src / "a" / "linear.dat")],
                         cwd=programs, capture_output=True, check=False)
    assert run.returncode == 0, run.stderr
    assert (out / "a" / "linear" / "1.DAT").read_bytes() == (programs / "1.DAT").read_bytes()
    catalog = nqx.archive.read_catalog(out)
    assert catalog[catalog.source == "a/linear.dat"].points.item() == [[7, 3], [-4, 8]]
    same = archive(src, out, "-q", "--points", "1,-4,TY", "--points", "0,7,3")
    assert same.stdout.startswith(f"0 converted (0 NQX files), {len(sources)} up to date"), same.stdout
    back = archive(src, out, "-q")
    assert back.stdout.startswith(f"{len(registers)} converted"), back.stdout
    assert {s for s, status in statuses(out).items() if status == "converted"} == registers
    assert tree_of(out) == expected_tree(src, sources, tmp_path)
    for wrong in ("2,1,0", "0,1,up", "0,70000,0", "0"):
        refused = archive(src, out, "--points", wrong)
        assert refused.returncode == 2 and "--points" in refused.stderr, wrong


def test_the_completion_offers_the_options_of_the_command():
    script = pathlib.Path(os.environ["ARCHIVE_COMPLETION"]).read_text()
    line = next(l for l in script.splitlines() if l.strip().startswith("local -a options="))
    offered = set(line.split("=(", 1)[1].rstrip(")").replace("'", "").split()) - {"--"}
    parser = nqx.archive.command._parser()
    assert offered == {word for action in parser._actions for word in action.option_strings}
