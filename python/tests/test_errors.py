"""nqx.Error says what failed besides its text: the code of the programs'
message, the file it names and the system's errno, from the C++ error's
fields; its kinds (NotFound, NotSound, Refused) can be caught apart."""

import errno

import pytest

import nqx
from conftest import EXAMPLES


def cases(tmp_path):
    trace = EXAMPLES / "trace" / "power_spectrum.trc"
    junk = tmp_path / "junk.nqx"
    junk.write_bytes(b"not an NQX file at all")
    text = tmp_path / "notes.trc"
    text.write_bytes(b"a text that is no trace\r\n")
    taken = tmp_path / "taken.nqx"
    taken.write_bytes(b"")
    missing = tmp_path / "missing.nqx"
    return [
        # (call, kind, code, path, errno, text)
        (lambda: nqx.open(missing), nqx.NotFound, 3, missing, errno.ENOENT,
         f"File open of '{missing}' failed: No such file or directory"),
        (lambda: nqx.convert_trace(tmp_path / "missing.trc", tmp_path / "m.nqx"), nqx.NotFound, 3,
         tmp_path / "missing.trc", errno.ENOENT, None),
        (lambda: nqx.open(junk), nqx.NotSound, 0, junk, None, None),
        (lambda: nqx.convert_trace(text, tmp_path / "t.nqx"), nqx.NotSound, 1, text, None, None),
        (lambda: nqx.convert_trace(trace, taken), nqx.Refused, 2, taken, None, f"File '{taken}' exists"),
        (lambda: nqx.open(str(tmp_path / "a\0b")), nqx.Error, 3, str(tmp_path / "a\0b"), None, None),
    ]


def test_an_error_carries_its_code_path_and_errno(tmp_path):
    for call, kind, code, path, number, text in cases(tmp_path):
        with pytest.raises(nqx.Error) as raised:
            call()
        error = raised.value
        assert type(error) is kind, error
        assert (error.code, error.path, error.errno) == (code, str(path), number), error
        if text is not None:
            assert str(error) == text
    assert issubclass(nqx.NotFound, nqx.Error) and not issubclass(nqx.NotFound, nqx.NotSound)
    # An Error made in Python has the fields too.
    assert (nqx.Error("x").code, nqx.Error("x").path, nqx.Error("x").errno) == (0, None, None)
