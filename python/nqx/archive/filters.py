"""--include and --exclude: which files under SRC a run takes, by rules as
rsync reads them. The rules are tried in the order given, the first whose
pattern matches decides; a path no rule matches is taken. A pattern is
matched against the path relative to SRC: one with a '/' at its start is
anchored at SRC, any other matches the path's end (from the start of a
part), so that 'run.trc' and 'rig/*.dat' match at any depth. '*' matches within one part, '**' across
parts, '?' one character, [...] one of a set; a pattern that ends in '/'
matches folders only. An excluded folder is not entered, so
`--include '*/' --include '*.trc' --exclude '*'` takes the traces at any
depth, as with rsync."""

import functools
import re

INCLUDE, EXCLUDE = "include", "exclude"


def _character_set(pattern, i):
    """The regular expression of the set that opens at pattern[i] ('[') and
    the index after the set; (None, i + 1) when it is not closed, and the
    '[' is then a character of its own."""
    j = i + 1
    negated = j < len(pattern) and pattern[j] in "!^"
    if negated:
        j += 1
    first = j
    if j < len(pattern) and pattern[j] == "]":  # a ']' first is one of the set
        j += 1
    while j < len(pattern) and pattern[j] != "]":
        j += 1
    if j >= len(pattern):
        return None, i + 1
    members = pattern[first:j].replace("\\", "\\\\").replace("]", "\\]")
    return (f"[^/{members}]" if negated else f"[{members}]"), j + 1


@functools.lru_cache(maxsize=None)
def _compile(pattern):
    """(regular expression of the whole path, folders only) of one rule's pattern."""
    folders_only = pattern.endswith("/")
    if folders_only:
        pattern = pattern.rstrip("/")
    anchored = pattern.startswith("/")
    pattern = pattern.lstrip("/")
    out, i = [] if anchored else ["(?:.*/)?"], 0
    while i < len(pattern):
        c = pattern[i]
        if pattern.startswith("**", i):
            out.append(".*")
            i += 2
        elif c == "*":
            out.append("[^/]*")
            i += 1
        elif c == "?":
            out.append("[^/]")
            i += 1
        elif c == "[":
            expression, i = _character_set(pattern, i)
            out.append(expression if expression else re.escape(c))
        elif c == "\\" and i + 1 < len(pattern):
            out.append(re.escape(pattern[i + 1]))
            i += 2
        else:
            out.append(re.escape(c))
            i += 1
    return re.compile("".join(out) + r"\Z", re.DOTALL), folders_only


class Filters:
    """The rules of one run: [(INCLUDE or EXCLUDE, pattern)] in order."""

    def __init__(self, rules=()):
        self.rules = [(what, pattern, *_compile(pattern)) for what, pattern in rules]

    def __bool__(self):
        return bool(self.rules)

    def takes(self, path, is_folder=False):
        """True when the rules take the file or folder at path (relative to
        SRC, '/'-separated); its folders are not looked at."""
        for what, _, expression, folders_only in self.rules:
            if folders_only and not is_folder:
                continue
            if expression.match(path):
                return what == INCLUDE
        return True

    def takes_with_folders(self, path):
        """True when the rules take the file at path and every folder on the
        way to it (as a walk that does not enter excluded folders would)."""
        parts = path.split("/")
        for i in range(1, len(parts)):
            if not self.takes("/".join(parts[:i]), is_folder=True):
                return False
        return self.takes(path)
