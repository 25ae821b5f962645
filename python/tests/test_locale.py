"""The module's error texts are the programs' words in every locale of the
process: a German process reads "No such file or directory", as 270TONQX says."""

import os
import subprocess
import sys

import pytest

SCRIPT = """
import locale, os, sys
locale.setlocale(locale.LC_ALL, "")
german = os.strerror(2)
import nqx
try:
    nqx.open(sys.argv[1])
except nqx.Error as error:
    print(german)
    print(error)
"""


def test_a_german_process_reads_the_programs_words(tmp_path):
    locales = tmp_path / "locales"
    locales.mkdir()
    subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", str(locales / "de_DE.UTF-8")], capture_output=True)
    if not (locales / "de_DE.UTF-8").exists():
        pytest.skip("localedef could not make a German locale")
    env = dict(os.environ, LOCPATH=str(locales), LC_ALL="de_DE.UTF-8", LANGUAGE="de")
    missing = tmp_path / "missing.nqx"
    result = subprocess.run([sys.executable, "-c", SCRIPT, str(missing)], env=env, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    german, said = result.stdout.splitlines()
    if german == "No such file or directory":
        pytest.skip("the system has no German error texts")
    assert said == f"File open of '{missing}' failed: No such file or directory"
