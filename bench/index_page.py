#!/usr/bin/env python3
"""The archive's index page at the size of a real archive: converts N
sources (the shipped traces and register files in turn, default 20,000) with
nqx-archive, once with the index and once without, then opens OUT/index.html
in headless Chromium and measures when it is ready and how long filtering,
sorting and drawing take. Prints one table.

    PYTHONPATH=build/release/python python3 bench/index_page.py [N] [runs]

Targets: ready in under 2 s, each filter answered in under 100 ms.
"""

import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXAMPLES = ROOT / "examples"
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"

# Measures in the page itself, right after the index's own script ran:
# performance.now() counts from the start of the navigation.
PROBE = r"""
<script>
const out = ["ready " + window.nqxIndexReady.toFixed(1)];
const box = document.getElementById("filter");
function timed(name, act) {
  const start = performance.now();
  act();
  document.body.offsetHeight;  // the layout of what was drawn
  out.push(name + " " + (performance.now() - start).toFixed(1));
}
for (const text of ["part1", "waterfall", "power spectrum", "zzz", ""]) {
  timed("filter '" + text + "'", () => { box.value = text; box.dispatchEvent(new Event("input")); });
}
const points = [...document.querySelectorAll(".row.head .cell")].find(c => c.textContent === "Points");
timed("sort by points", () => points.click());
timed("scroll", () => { document.getElementById("rows").scrollTop = 200000; window.nqxIndex.draw(); });
const pre = document.createElement("pre");
pre.id = "probe";
pre.textContent = out.join("\n");
document.body.appendChild(pre);
</script>
"""


def make_sources(src, count):
    shipped = sorted((EXAMPLES / "trace").iterdir()) + sorted((EXAMPLES / "register").iterdir())
    for i in range(count):
        source = shipped[i % len(shipped)]
        folder = src / f"part{i % 7}" / f"day{i % 31}"
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copy(source, folder / f"{i:06d}{source.suffix}")


def archive(src, out, *options):
    start = time.perf_counter()
    subprocess.run([sys.executable, "-m", "nqx.archive", "-q", *options, str(src), str(out)], check=True,
                   stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def measure(out, profile):
    probed = out / "bench-probe.html"
    probed.write_text((out / "index.html").read_text(encoding="utf-8") + PROBE, encoding="utf-8")
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}", "--dump-dom",
             "--window-size=1400,900"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    dom = subprocess.run([CHROMIUM, *flags, probed.as_uri()], capture_output=True, text=True, check=True).stdout
    probed.unlink()
    found = re.search(r'<pre id="probe">(.*?)</pre>', dom, re.S)
    return dict(line.rsplit(" ", 1) for line in found.group(1).splitlines())


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory(prefix="nqx-index-bench.") as scratch:
        scratch = pathlib.Path(scratch)
        make_sources(scratch / "src", count)
        plain = archive(scratch / "src", scratch / "plain", "--no-index")
        indexed = archive(scratch / "src", scratch / "out")
        rerun = archive(scratch / "src", scratch / "out")
        size = (scratch / "out" / "index.html").stat().st_size
        pages = sum(p.stat().st_size for p in (scratch / "out" / ".nqx-index").iterdir())
        samples = [measure(scratch / "out", scratch / f"profile{i}") for i in range(runs)]
    print(f"{count} sources; index.html {size / 1e6:.1f} MB, pages {pages / 1e6:.1f} MB")
    print(f"{'run':<34} {'seconds':>9}")
    for name, seconds in (("nqx-archive --no-index", plain), ("nqx-archive (with the index)", indexed),
                          ("rerun, all up to date", rerun)):
        print(f"{name:<34} {seconds:>9.2f}")
    print(f"\n{'in the browser (median of ' + str(runs) + ')':<34} {'ms':>9} {'max ms':>9}")
    for key in samples[0]:
        values = [float(s[key]) for s in samples]
        print(f"{key:<34} {statistics.median(values):>9.1f} {max(values):>9.1f}")


if __name__ == "__main__":
    main()
