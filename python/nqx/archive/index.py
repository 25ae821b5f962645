"""The archive's index page, OUT/index.html: one row per source with what a
person looks for (path, kind, status, reason, timestamp, label, data type,
points, scans, x range and units) and a thumbnail of its first data set;
a click shows that source's pages as nqxdump --html draws them.

Each output's page is kept in OUT/.nqx-index/KEY.js without the script and
style that every page holds: the index holds those once and loads a page's
file only when it is shown (a script element, which works from the disk
without a server). The index's entry of a source is made in the worker
right after its conversion and kept in the catalog, so that a source whose
outputs are up to date keeps its thumbnail without being converted again.
"""

import base64
import contextlib
import functools
import hashlib
import json
import os
import pathlib
import re

import nqx
from nqx import _nqx

from .common import INDEX, PAGES, Refused, shown
from .publishing import open_folder, remove_quietly, split, sync_folder

ENTRY = "entry"  # the catalog's column of a source's entry
THUMBNAIL_COLUMNS = 96
_DATA_BLOCK = re.compile(r'<script id="nqx-data" type="application/json">(.*?)</script>', re.S)
_ASSETS = pathlib.Path(__file__).parent  # index.js and index.css beside this module


def page_key(output):
    """The name of an output's page file: a digest of its path in OUT, so
    that no name from the archive reaches a file name or a script."""
    return hashlib.sha256(os.fsencode(output)).hexdigest()[:32]


def page_file(out_dir, key):
    return os.path.join(out_dir, PAGES, key + ".js")


@functools.cache
def _script_and_style():
    return _nqx.page_script().decode("utf-8"), _nqx.page_style().decode("utf-8")


@functools.cache
def form():
    """The form of the index page that this version writes: a page written in
    another (another version, other scripts) is written again."""
    script, style = _script_and_style()
    assets = "".join(_ASSETS.joinpath(name).read_text(encoding="utf-8") for name in ("index.js", "index.css"))
    digest = hashlib.sha256((script + style + assets).encode("utf-8")).hexdigest()[:16]
    return f"index {nqx.__version__} {digest}"


def _without_assets(page):
    """The page with its script and style sheet left out (empty elements in
    their place), as the index puts them back."""
    script, style = _script_and_style()
    head, found, tail = page.rpartition(f"<script>{script}</script>")
    if not found:
        raise ValueError("the page holds no script of its own")
    page = head + "<script></script>" + tail
    styled = page.replace(f"<style>{style}</style>", "<style></style>", 1)
    if styled == page:
        raise ValueError("the page holds no style sheet of its own")
    return styled


def _write_whole(folder, name, text):
    """Writes a file of the folder (a descriptor) whole: a temporary file
    beside it, renamed. Not synced: what a power cut loses of it, the next
    run makes again."""
    temporary = f"{name}.{os.getpid()}.{os.urandom(4).hex()}.tmp"
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o666,
                 dir_fd=folder)
    try:
        with open(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.rename(temporary, name, src_dir_fd=folder, dst_dir_fd=folder)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary, dir_fd=folder)
        raise


@contextlib.contextmanager
def _output_opened(out_dir, output):
    """The path of an output (relative to OUT) through a descriptor of it,
    opened without following a link on the way."""
    *folders, name = split(output)
    folder = open_folder(out_dir, folders, create=False)
    try:
        fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=folder)
    finally:
        os.close(folder)
    try:
        yield f"/proc/self/fd/{fd}"
    finally:
        os.close(fd)


def write_page(out_dir, output):
    """Writes the page of one output (relative to OUT) into its page file;
    the page's data block (the values and records it draws) and the facts
    of its first data set."""
    with _output_opened(out_dir, output) as path:
        page = _nqx.html_page(os.fsencode(path), shown(output)).decode("utf-8")
        found = _DATA_BLOCK.search(page)
        data = json.loads(found.group(1)) if found else {}
        facts = _facts(path, data)
    key = page_key(output)
    folder = open_folder(out_dir, [PAGES], create=True)
    try:
        _write_whole(folder, key + ".js", f"nqxIndexPage({json.dumps(key)}, {json.dumps(_without_assets(page))});\n")
    finally:
        os.close(folder)
    return facts


def entry(out_dir, outputs):
    """The index's entry of a source converted into outputs (relative to
    OUT): its pages written, the facts of its first data set. A page that
    cannot be drawn leaves a note, never a failed conversion."""
    made = {"pages": []}
    for output in outputs:
        try:
            facts = write_page(out_dir, output)
        except (nqx.Error, OSError, Refused, ValueError, KeyError, TypeError) as error:
            made.setdefault("note", f"no page of '{shown(output)}': {error}")
            continue
        made["pages"].append([page_key(output), shown(output)])
        if "label" not in made:
            made.update(facts)
    return made


def pages_present(out_dir, made):
    """True when every page file of an entry is there."""
    if not made or trusted(made) != made or os.path.islink(os.path.join(out_dir, PAGES)):
        return False
    return all(os.path.isfile(page_file(out_dir, key)) for key, _ in made.get("pages", []))


def _data_type(records):
    for record in records or ():
        if record.get("type") == 12:  # the first data header
            return (record.get("code_names") or {}).get("data_type", "")
    return ""


def _facts(path, data):
    with nqx.open(path) as f:
        facts = {"timestamp": f.timestamp.isoformat(sep=" ") if f.timestamp else "",
                 "data_type": _data_type(data.get("records"))}
        if not f.data:
            return dict(facts, label="", points=0, scans=0)
        d = f.data[0]
        x = d.x[d.valid]
        facts.update(label=d.label.strip(), points=len(x), scans=len(d.scan_values[0]),
                     x_unit=d.x_unit.strip(), y_unit=d.y_unit.strip())
        if len(x):
            facts.update(x_first=float(x[0]), x_last=float(x[-1]))
    plots = data.get("plots") or []
    if plots:
        facts["thumbnail"] = thumbnail(plots[0])
    return facts


def thumbnail(plot):
    """A small envelope chart of the first line of a page's first chart, in
    the scale the chart starts in (dB for spectra): the lowest and highest
    value of each of up to THUMBNAIL_COLUMNS columns as bytes 0 to 255
    between lo and hi (base64); a column without a value as 255, 0."""
    import numpy  # only where a page is drawn (a worker's conversion)
    line = plot["lines"][0]
    values = numpy.frombuffer(base64.b64decode(line["values"]), "<f4" if line["single"] else "<f8")
    stride = line["per_point"] * (2 if plot["complex"] else 1)
    first, last = plot["first"], plot["last"]
    points = values[first * stride:(last + 1) * stride].astype(numpy.float64)
    y = points[0::stride]
    if plot["complex"]:
        y = numpy.hypot(y, points[1::stride])
    db = plot["scale"] == "db"
    if db:
        with numpy.errstate(divide="ignore", invalid="ignore"):
            y = (10 if plot["power"] else 20) * numpy.log10(numpy.abs(y))
    y = numpy.where(numpy.isfinite(y), y, numpy.nan)
    columns = min(THUMBNAIL_COLUMNS, len(y))
    if columns == 0:
        return {"lo": 0.0, "hi": 0.0, "db": db, "unit": "", "cells": ""}
    starts = numpy.linspace(0, len(y), columns + 1).astype(numpy.intp)[:-1]
    with numpy.errstate(invalid="ignore"):
        lows, highs = numpy.fmin.reduceat(y, starts), numpy.fmax.reduceat(y, starts)  # NaN only where all are
    known = numpy.isfinite(lows)
    lo, hi = (float(lows[known].min()), float(highs[known].max())) if known.any() else (0.0, 0.0)
    scale = 255 / (hi - lo) if hi > lo else 0.0
    cells = numpy.empty((columns, 2), numpy.uint8)
    cells[:, 0] = numpy.where(known, numpy.rint((numpy.nan_to_num(lows) - lo) * scale), 255)
    cells[:, 1] = numpy.where(known, numpy.rint((numpy.nan_to_num(highs) - lo) * scale), 0)
    return {"lo": lo, "hi": hi, "db": db, "unit": plot.get("db_reference", "") if db else plot.get("y_unit", ""),
            "cells": base64.b64encode(cells.tobytes()).decode("ascii")}


_KEY = re.compile(r"[0-9a-f]{32}")
_FACTS = {"timestamp": str, "label": str, "data_type": str, "points": int, "scans": int, "x_first": float,
          "x_last": float, "x_unit": str, "y_unit": str, "note": str}


def trusted(made):
    """What the index takes of an entry read from a catalog, which may have
    been edited: page keys of the form this module makes, facts of their
    types, a thumbnail of its form; anything else is left out."""
    if not isinstance(made, dict):
        return {}
    taken = {k: v for k, v in made.items() if k in _FACTS and isinstance(v, _FACTS[k] if _FACTS[k] is not float
                                                                          else (int, float))}
    pages = made.get("pages")
    if isinstance(pages, list):
        taken["pages"] = [[key, name] for key, name in (p for p in pages if isinstance(p, list) and len(p) == 2)
                          if isinstance(key, str) and _KEY.fullmatch(key) and isinstance(name, str)]
    t = made.get("thumbnail")
    if (isinstance(t, dict) and all(isinstance(t.get(k), (int, float)) for k in ("lo", "hi"))
            and isinstance(t.get("db"), bool) and isinstance(t.get("unit"), str) and isinstance(t.get("cells"), str)
            and re.fullmatch(r"[A-Za-z0-9+/]*={0,2}", t["cells"]) and len(t["cells"]) % 4 == 0):
        taken["thumbnail"] = {k: t[k] for k in ("lo", "hi", "db", "unit", "cells")}
    return taken


def _row_of(row):
    """What the index shows of a catalog row."""
    made = trusted(row.get("entry"))
    shown_row = {"path": shown(row["source"]), "kind": row["kind"], "status": row["status"],
                 "reason": row.get("reason") or ""}
    for key in ("timestamp", "label", "data_type", "points", "scans", "x_first", "x_last", "x_unit", "y_unit",
                "thumbnail", "pages", "note"):
        if key in made:
            shown_row[key] = made[key]
    return shown_row


def _script_text(value):
    """JSON that may stand inside a script element: no '<' that could end it."""
    return json.dumps(value, ensure_ascii=True, allow_nan=False).replace("<", "\\u003c")


def write_index(out_dir, rows, title="NQX archive"):
    """Writes OUT/index.html whole (a temporary file, synced, renamed) from
    the catalog's rows (any iterable: they are written as they come, so that
    the memory of the run does not grow with the archive), and removes the
    page files no row names."""
    script, style = _script_and_style()
    index_script = (_ASSETS / "index.js").read_text(encoding="utf-8")
    index_style = (_ASSETS / "index.css").read_text(encoding="utf-8")
    head = _script_text({"title": title, "page_script": script, "page_style": style})
    kept = set()  # the pages the rows name, as digests
    path = os.path.join(out_dir, INDEX)
    temporary = os.path.join(out_dir, f".{INDEX}.{os.getpid()}.{os.urandom(4).hex()}")
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o666)
    try:
        with open(fd, "w", encoding="utf-8") as f:
            f.write("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    f"<title>{_escaped(title)}</title>\n<style>{index_style}</style>\n</head>\n<body>\n"
                    f"<script id=\"index-data\" type=\"application/json\">{head[:-1]}, \"rows\": [")
            for i, row in enumerate(rows):
                f.write(("," if i else "") + _script_text(_row_of(row)))
                kept.update(bytes.fromhex(key) for key, _ in trusted(row.get("entry")).get("pages", []))
            f.write(f"]}}</script>\n<script>{index_script}</script>\n</body>\n</html>\n")
            f.flush()
            os.fsync(f.fileno())
        os.rename(temporary, path)
    except BaseException:
        remove_quietly(temporary)
        raise
    sync_folder(out_dir)
    _prune_pages(out_dir, kept)


def _escaped(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def _digest(key):
    try:
        return bytes.fromhex(key)
    except ValueError:
        return None  # not a page's name


def _prune_pages(out_dir, kept):
    try:
        folder = open_folder(out_dir, [PAGES], create=False)
    except (OSError, Refused):
        return
    try:
        for name in os.listdir(folder):
            if name.endswith(".tmp") or (name.endswith(".js") and _digest(name[:-3]) not in kept):
                with contextlib.suppress(OSError):
                    os.unlink(name, dir_fd=folder)
    finally:
        os.close(folder)


def remove_leftovers(out_dir):
    """Removes what a run cut short left of the index's temporary files."""
    for name in os.listdir(out_dir):
        if name.startswith(f".{INDEX}."):
            remove_quietly(os.path.join(out_dir, name))
