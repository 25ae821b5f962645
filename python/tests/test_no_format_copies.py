"""Python keeps no copy of what the C++ owns: the format's marks and sizes,
the sources' marks, the programs' message texts. The package asks the module
(nqx._nqx) for them; this test finds a copy that creeps back."""

import pathlib
import re

PACKAGE = pathlib.Path(__file__).resolve().parent.parent / "nqx"

# Each pattern, and the fact of the C++ that it would copy.
COPIES = [
    (r"B\\x00|\\x42\\x00|0x4200\b", "the NQX format tag"),
    (r"\\x00\\x0a|\\x00\\x00\\x00\\x40", "the NQX file header's type and size"),
    (r"\b1282\b|\b0x0?501\b|\\x05\\x01", "a trace file's encodings"),
    (r"\b262144\b|\b0x00040000\b|\\x00\\x04\\x00\\x00", "a trace file's type"),
    (r"\b182\b|head\[16:18\]|head\[28:30\]", "a register entry's header sizes"),
    (r"File open of|File error on|File write of|File '\{[^}]*\}' exists|Memory allocation failed|not an NQX file|"
     r"Input file name same as output", "the programs' message texts (base/messages.h)"),
    (r"\\ud800|isprintable\(\)", "the shown-name escape (base/message_text.h)"),
]


def test_the_package_asks_the_module_for_what_the_cpp_owns():
    found = []
    for path in sorted(PACKAGE.rglob("*.py")):
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            for pattern, fact in COPIES:
                if re.search(pattern, line):
                    found.append(f"{path.relative_to(PACKAGE)}:{number}: {fact}: {line.strip()}")
    assert not found, "\n".join(found)
