"""The archive picks the sources that the converters convert: its decision is
the converters' own (nqx._nqx.source_kind), over the spread of generated
sources, text-form traces laid out in the ways the text form allows, and
files that are neither."""

import os
import pathlib
import subprocess

import pytest

from conftest import REGISTER_PROGRAM, SPREAD_TOOL, TRACE_PROGRAM, run
from nqx.archive import walk


def text_form_variants(text):
    """A text-form trace laid out otherwise, each as the converter still reads
    it: a blank line inside the file header, the file encoding with bits above
    its low 16 (66818 is 1282 + 65536), several fields on one line."""
    lines = text.split(b"\r\n")
    assert lines[1] == b"1282"
    yield "blank line", b"\r\n".join([lines[0], b"", *lines[1:]])
    yield "encoding 66818", b"\r\n".join([lines[0], b"66818", *lines[2:]])
    yield "fields on one line", b"\r\n".join([b" ".join(lines[:3]), *lines[3:]])


def converts(source, tmp_path):
    """'trace' or 'register' when that converter converts source, else None."""
    out = tmp_path / "out"
    out.mkdir()
    try:
        if run(TRACE_PROGRAM, "--", source, out / "a.nqx").returncode == 0:
            return "trace"
        if run(REGISTER_PROGRAM, "--", source, cwd=out).returncode == 0:
            return "register"
        return None
    finally:
        subprocess.run(["rm", "-rf", str(out)], check=True)


@pytest.fixture(scope="module")
def sources(tmp_path_factory):
    folder = tmp_path_factory.mktemp("sources")
    assert run(SPREAD_TOOL, folder).returncode == 0
    made = sorted(p for p in folder.iterdir() if p.name != "spread.txt")
    texts = [p for p in made if p.suffix == ".trc" and p.read_bytes()[:12].count(b"\r\n") >= 2]
    assert texts, "the spread holds text-form traces"
    for i, text in enumerate(texts[:4]):
        for what, data in text_form_variants(text.read_bytes()):
            variant = folder / f"variant-{i}-{what.replace(' ', '-')}.trc"
            variant.write_bytes(data)
            made.append(variant)
    # A register file cut after its first entry is one that fails to convert.
    waterfall = (pathlib.Path(os.environ["EXAMPLES_DIR"]) / "register" / "waterfall.dat").read_bytes()
    (folder / "cut-waterfall.dat").write_bytes(waterfall[:-100])
    made.append(folder / "cut-waterfall.dat")
    others = {"empty": b"", "text": b"a,b\r\n1,2\r\n", "binary": bytes(range(256)) * 4,
              "nqx": b"B\x00\x00\x0a" + bytes(200)}
    for name, data in others.items():
        (folder / f"other-{name}.bin").write_bytes(data)
        made.append(folder / f"other-{name}.bin")
    return made


def test_the_archive_picks_what_the_converters_convert(sources, tmp_path):
    decided = {}
    for source in sources:
        entry = walk.classify(str(source.parent), source.name)
        kind = entry.kind if entry.kind != "other" else None
        converter = converts(source, tmp_path)
        decided[source.name] = (kind, converter)
        # A source that a converter converts is one the archive converts, as that kind.
        if converter is not None:
            assert kind == converter, source.name
        # One that the archive skips, no converter converts.
        if kind is None:
            assert converter is None, source.name
        # The archive's kind of a file's bytes is the kind of the file.
        assert walk.kind_of_head(source.read_bytes()) == kind, source.name
    variants = [name for name in decided if name.startswith("variant-")]
    assert len(variants) >= 3
    for name in variants:
        assert decided[name] == ("trace", "trace"), name
    assert {decided[f"other-{n}.bin"] for n in ("empty", "text", "binary", "nqx")} == {(None, None)}
    assert sum(1 for kind, _ in decided.values() if kind == "register") > 10
    assert decided["cut-waterfall.dat"] == ("register", None)
