"""The archive's index page, OUT/index.html, as a person uses it: opened from
the disk in headless Chromium, filtered, sorted, a row clicked to see the
file's page; and what reruns keep of it."""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

from conftest import EXAMPLES, NQXDUMP, REGISTER_FILES, TRACES, run

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
# Names that would run as script or break the page if any text of the
# archive went into it as markup.
HOSTILE_FOLDER = "x<"
HOSTILE_TRACE = 'script><img src=x onerror="window.hacked=1">.trc'
HOSTILE_OTHER = '<b id="bold">&amp;\u2028.txt'


def archive(src, out, *options):
    result = subprocess.run([sys.executable, "-m", "nqx.archive", "-q", *options, str(src), str(out)],
                            capture_output=True, text=True, check=False)
    assert result.returncode in (0, 1), result.stderr
    return result


@pytest.fixture
def sources(tmp_path):
    """Every kind of source: the examples, a trace that fails, a file that is
    skipped, and names made of markup."""
    src = tmp_path / "src"
    for source in TRACES + REGISTER_FILES:
        folder = src / source.parent.name
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copy(source, folder / source.name)
    (src / HOSTILE_FOLDER).mkdir()
    shutil.copy(EXAMPLES / "trace" / "power_spectrum.trc", src / HOSTILE_FOLDER / HOSTILE_TRACE)
    (src / "cut.trc").write_bytes((EXAMPLES / "trace" / "power_spectrum.trc").read_bytes()[:300])
    (src / HOSTILE_OTHER).write_text("not a measurement\n")
    return src


def browse(out, probe):
    """The lines the probe script wrote, after Chromium ran the index page
    with it added; the page's console must have said nothing."""
    probed = out / "probed.html"
    probed.write_text((out / "index.html").read_text(encoding="utf-8") + PROBE_FRAME.replace("PROBE", probe),
                      encoding="utf-8")
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", f"--user-data-dir={out.parent / 'profile'}",
             "--virtual-time-budget=20000", "--dump-dom", "--enable-logging=stderr", "--v=0"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # the sandbox refuses to run as root
    result = subprocess.run([CHROMIUM, *flags, probed.as_uri()], capture_output=True, text=True, timeout=120,
                            check=False)
    probed.unlink()
    assert result.returncode == 0, result.stderr
    assert [line for line in result.stderr.splitlines() if ":CONSOLE" in line] == []
    found = re.search(r'<pre id="probe">(.*?)</pre>', result.stdout, re.S)
    assert found, result.stdout[-2000:]
    return [line.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
            for line in found.group(1).splitlines()]


# Runs the steps of PROBE (an async function of `say`), then writes what they
# said into <pre id="probe"> for the DOM dump.
PROBE_FRAME = r"""
<script>
(async () => {
  const said = [];
  const say = (...words) => said.push(words.join(" "));
  const settle = () => new Promise(done => setTimeout(done, 30));
  const paths = () => [...document.querySelectorAll("#rows .row .c-path")].map(c => c.textContent);
  const filter = text => { const box = document.getElementById("filter"); box.value = text;
                           box.dispatchEvent(new Event("input")); };
  const facet = (key, value) => { const s = document.getElementById("facet-" + key); s.value = value;
                                  s.dispatchEvent(new Event("change")); };
  const header = title => [...document.querySelectorAll(".row.head .cell")].find(c => c.textContent === title);
  try { await (PROBE)(say, settle, paths, filter, facet, header); } catch (e) { say("probe failed", e); }
  const pre = document.createElement("pre");
  pre.id = "probe";
  pre.textContent = said.join("\n");
  document.body.appendChild(pre);
})();
</script>
"""


@pytest.mark.skipif(not os.access(CHROMIUM, os.X_OK), reason="no chromium to open the page in")
def test_the_index_shows_every_source_filters_sorts_and_shows_a_files_page(sources, tmp_path):
    out = tmp_path / "out"
    archive(sources, out)
    lines = browse(out, """async (say, settle, paths, filter, facet, header) => {
      say("counts", document.getElementById("counts").textContent);
      say("paths", JSON.stringify(paths()));
      say("markup", document.querySelectorAll("#rows img, #rows b, #bold").length, String(window.hacked));
      const failed = [...document.querySelectorAll("#rows .row")].find(r => r.textContent.includes("cut.trc"));
      say("failure", failed.querySelector(".c-status").textContent, failed.querySelector(".c-reason").textContent);
      filter("WATERFALL"); say("filtered", JSON.stringify(paths()), document.getElementById("counts").textContent);
      filter("Power Spectrum"); say("by-label", JSON.stringify(paths()));
      filter(""); facet("status", "failed"); say("only-failed", JSON.stringify(paths()));
      facet("status", ""); facet("kind", "register"); say("registers", paths().length);
      facet("kind", "");
      header("Points").click(); header("Points").click();
      say("most-points", paths()[0], header("Points").getAttribute("aria-sort"));
      say("thumbnails", document.querySelectorAll("#rows svg.thumbnail path.middle").length);
      [...document.querySelectorAll("#rows .row")].find(r => r.textContent.includes("waterfall.dat")).click();
      const frame = document.getElementById("page");
      for (let i = 0; i < 100 && !(frame.contentDocument && frame.contentDocument.querySelector("svg.chart")); i++) {
        await settle();
      }
      const page = frame.contentDocument;
      say("page", page.querySelector("h1").textContent, page.querySelectorAll("svg.chart").length,
          page.querySelectorAll("#headers details").length > 0);
    }""")
    said = {line.split(" ", 1)[0]: line.split(" ", 1)[1] if " " in line else "" for line in lines}
    assert "probe" not in said, lines
    traces = [f"trace/{t.name}" for t in TRACES]
    registers = [f"register/{r.name}" for r in REGISTER_FILES]
    hostile = f"{HOSTILE_FOLDER}/{HOSTILE_TRACE}"
    assert said["counts"] == f"{len(traces) + len(registers) + 3} sources"
    assert sorted(json.loads(said["paths"])) == sorted([*traces, *registers, hostile, "cut.trc",
                                                        HOSTILE_OTHER.replace("\u2028", "\\xe2\\x80\\xa8")])
    assert said["markup"] == "0 undefined"  # the names stayed text
    assert said["failure"].startswith("failed ") and "cut.trc" in said["failure"]
    assert said["filtered"] == f'["register/waterfall.dat"] 1 of {len(traces) + len(registers) + 3} sources'
    assert set(json.loads(said["by-label"])) == {"trace/power_spectrum.trc", hostile}
    assert json.loads(said["only-failed"]) == ["cut.trc"]
    assert said["registers"] == str(len(registers))
    assert said["most-points"].split() == [said["most-points"].split()[0], "descending"]
    assert said["most-points"].split()[0].startswith("register/")
    assert int(said["thumbnails"]) >= len(traces) + len(registers)
    assert said["page"] == "register/waterfall/5.DAT 1 true"


def page_of(out, key):
    """A page as the index shows it: its page file with the script and style
    sheet that the index holds put back."""
    text = (out / ".nqx-index" / f"{key}.js").read_text(encoding="utf-8")
    found = re.fullmatch(r'nqxIndexPage\("([0-9a-f]+)", (".*")\);\n', text, re.S)
    assert found and found.group(1) == key
    page = json.loads(found.group(2))
    index = (out / "index.html").read_text(encoding="utf-8")
    data = json.loads(re.search(r'<script id="index-data" type="application/json">(.*?)</script>', index, re.S)[1])
    page = page.replace("<style></style>", f"<style>{data['page_style']}</style>", 1)
    head, _, tail = page.rpartition("<script></script>")
    return head + f"<script>{data['page_script']}</script>" + tail, data


def catalog_entries(out):
    import sqlite3
    db = sqlite3.connect(out / "catalog.sqlite")
    try:
        return {source: json.loads(entry) if entry else None
                for source, entry in db.execute("SELECT source, entry FROM catalog")}
    finally:
        db.close()


def test_each_page_is_the_page_nqxdump_draws_and_reruns_keep_what_is_up_to_date(sources, tmp_path):
    out = tmp_path / "out"
    archive(sources, out)
    entries = catalog_entries(out)
    output = "register/waterfall/5.DAT"
    [[key, name]] = entries["register/waterfall.dat"]["pages"]
    assert name == output
    page, data = page_of(out, key)
    assert run(NQXDUMP, "--html", tmp_path / "page.html", output, cwd=out).returncode == 0
    assert page == (tmp_path / "page.html").read_text(encoding="utf-8")
    assert entries["cut.trc"] is None and entries[HOSTILE_OTHER] is None
    assert {r["path"]: r["status"] for r in data["rows"]}["cut.trc"] == "failed"
    waterfall = next(r for r in data["rows"] if r["path"] == "register/waterfall.dat")
    assert (waterfall["scans"], waterfall["points"], waterfall["x_unit"]) == (3, 401, "Hz")
    assert waterfall["thumbnail"]["db"] is True

    pages = {p: p.stat().st_mtime_ns for p in (out / ".nqx-index").iterdir()}
    (sources / "trace" / "time_record.txt").unlink()
    archive(sources, out)
    assert catalog_entries(out) == {s: e for s, e in entries.items() if s != "trace/time_record.txt"}
    kept = {p: p.stat().st_mtime_ns for p in (out / ".nqx-index").iterdir()}
    gone = set(pages) - set(kept)
    assert len(gone) == 1 and kept == {p: t for p, t in pages.items() if p not in gone}  # untouched

    shutil.rmtree(out / ".nqx-index")  # pages lost: made again from the outputs, not by converting
    archive(sources, out)
    assert {p.name for p in (out / ".nqx-index").iterdir()} == {p.name for p in kept}
    assert catalog_entries(out) == {s: e for s, e in entries.items() if s != "trace/time_record.txt"}


def test_no_index_leaves_the_index_out(sources, tmp_path):
    out = tmp_path / "out"
    archive(sources, out, "--no-index")
    assert not (out / "index.html").exists() and not (out / ".nqx-index").exists()
    assert set(catalog_entries(out).values()) == {None}


def test_pages_are_never_written_through_a_link(sources, tmp_path):
    out, elsewhere = tmp_path / "out", tmp_path / "elsewhere"
    out.mkdir()
    elsewhere.mkdir()
    (out / ".nqx-index").symlink_to(elsewhere)
    archive(sources, out)
    assert list(elsewhere.iterdir()) == []
    entries = catalog_entries(out)
    made = entries["trace/power_spectrum.trc"]
    assert made["pages"] == [] and "is a symbolic link: not writing through it" in made["note"]
    assert (out / "index.html").is_file()


def test_an_edited_catalog_entry_cannot_reach_the_page(sources, tmp_path):
    """Entries are read back from the catalog, which anyone may have edited:
    the index takes page keys of its own form and facts of their types only,
    and a rerun makes such an entry again."""
    import sqlite3
    out = tmp_path / "out"
    archive(sources, out)
    hostile = {"pages": [["../../../evil", "x"], ["0" * 32, 7]], "label": {"x": 1}, "points": "many",
               "thumbnail": {"lo": 0, "hi": 1, "db": False, "unit": "", "cells": "<script>"}}
    db = sqlite3.connect(out / "catalog.sqlite")
    with db:
        db.execute("UPDATE catalog SET entry = ? WHERE source = 'trace/power_spectrum.trc'", (json.dumps(hostile),))
    db.close()
    assert nqx_index().trusted(hostile) == {"pages": []}
    archive(sources, out)
    made = catalog_entries(out)["trace/power_spectrum.trc"]
    assert made["pages"] and made["label"] == "Power Spectrum"  # made again from the output
    page, _ = page_of(out, made["pages"][0][0])
    assert "Power Spectrum" in page


def nqx_index():
    from nqx.archive import index
    return index
