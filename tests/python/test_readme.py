# SPDX-License-Identifier: MIT
"""The README's example of the Python module, run as it stands on the
example record, against the program's own analysis of the same record."""

import csv
import io
import os
import re
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR, program


def readme_example():
    """The first Python block of the README's section "From Python", at
    whatever level of headings the README gives it."""
    lines = open(os.path.join(SOURCE_DIR, "README.md")).read().split("\n")
    at = next(i for i, line in enumerate(lines) if re.fullmatch(r"#+ From Python", line))
    level = lines[at].index(" ")
    end = next((i for i in range(at + 1, len(lines)) if re.match(r"#{1,%d} " % level, lines[i])), len(lines))
    section = "\n".join(lines[at + 1:end])
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_the_readme_example_plots_and_lists_the_programs_peaks(tmp_path):
    pytest.importorskip("matplotlib", reason="matplotlib missing (scripts/setup.sh installs python3-matplotlib)")
    for name in ("example.dat", "example.cfg"):
        shutil.copy(os.path.join(SOURCE_DIR, "examples", name), tmp_path)
    env = dict(os.environ, MPLBACKEND="Agg")
    done = subprocess.run([sys.executable, "-c", readme_example()], cwd=tmp_path, env=env, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "example.png").stat().st_size > 10000

    # The example's settings are the example configuration's: the program
    # with the README's seed finds the same peaks.
    subprocess.run([program("VESPRA_EXE"), "example.cfg"], cwd=tmp_path, env=dict(os.environ, VESPRA_SEED="42"),
                   check=True, capture_output=True)
    # The file the example writes is the program's, byte for byte, but for
    # the elapsed-time line.
    def lines(name):
        return [line for line in (tmp_path / name).read_bytes().split(b"\n")
                if not line.startswith(b" # Elapsed time [s] = ")]
    assert lines("python.out") == lines("example.out")
    assert len(lines("example.out")) == len((tmp_path / "example.out").read_bytes().split(b"\n")) - 1
    table = subprocess.run([program("VESPRA_PLOT_EXE"), "example.out", "--peaks", "-"], cwd=tmp_path,
                           check=True, capture_output=True, text=True).stdout
    rows = list(csv.DictReader(io.StringIO(table)))
    printed = [line.split() for line in done.stdout.strip().split("\n")]
    assert len(printed) == len(rows) >= 2
    for line, row in zip(printed, rows):
        assert float(line[0]) == pytest.approx(float(row["period"]), abs=0.05 + 1e-5 * float(row["period"]))
        assert float(line[2]) == pytest.approx(float(row["ratio_95_chi2"]), abs=0.005 + 1e-5)
        assert line[4] == row["passes_critical"].capitalize()
