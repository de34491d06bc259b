#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the README's own lines for reading a result file, as a user would
copy them, on the example's result (14 columns) and on a run without
mctest (10 columns).

    readme_reading_test.py python|r README VESPRA EXAMPLE_DIR WORK_DIR

'python' runs the README's numpy/pandas block, 'r' its R block (with
Rscript). Exits 77 (skipped) when numpy and pandas, or R, are not installed.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

SKIPPED = 77
# Where the example's corrected spectrum rises above the 99 % level, as the
# README's comments say: the cycles of 100 and 41 kyr, and a chance peak of
# the red noise. The Monte-Carlo part of the correction varies from run to
# run, so a peak may widen or narrow by a bin or two (the grid spacing is
# about 0.0006 per kyr).
EXAMPLE_PEAKS = (0.0105, 0.025, 0.088)
NEAR = 3 * 0.00062


def readme_block(readme, lang):
    text = pathlib.Path(readme).read_text()
    section = text.split("### In numpy, pandas and R\n", 1)[1].split("\n## ", 1)[0]
    found = re.search(r"^```" + lang + r"\n(.*?)^```", section, re.S | re.M)
    if not found:
        sys.exit(f"the README's numpy, pandas and R section has no {lang} block")
    return found.group(1)


def analyse(vespra, work, cfg):
    run = subprocess.run([vespra, cfg], cwd=work, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"vespra {cfg} ended with {run.returncode}: {run.stderr}")
    # The console names the number of frequencies, which is the rows.
    return int(re.search(r"^ Nout = (\d+)$", run.stdout, re.M).group(1))


def check(ok, what):
    if not ok:
        sys.exit(what)


def read_with_python(code, rows, columns):
    import numpy as np

    names = {}
    exec(compile(code, "README.md (python)", "exec"), names)
    a, df, cols = names["a"], names["df"], names["cols"]
    check(a.shape == (rows, columns), f"np.loadtxt gave shape {a.shape}, expected {(rows, columns)}")
    check(list(df.columns) == cols[:columns], f"pandas columns {list(df.columns)}")
    # The README's names are the file's own column titles.
    with open("example.out") as result:
        titles = next(line for line in result if "#  Freq " in line).split("#", 1)[1].split()
    check(titles == cols[:columns], f"the README names {cols[:columns]}, the file {titles}")
    check(df.shape == a.shape and np.array_equal(df.to_numpy(), a),
          "pandas and numpy read different tables")
    check(np.isfinite(a).all() and a[0, 0] == 0.0, "not a table of finite numbers from frequency 0")
    return list(names["above"])


def read_with_r(code, rows, columns):
    if columns == 10:
        # As the block's comment says for a run without mctest.
        code = code.replace("col.names = cols)", "col.names = cols[1:10])")
    code += '\ncat("dim", dim(r), "\\n")\ncat("names", names(r), "\\n")\n'
    code += 'cat("above", format(above, digits = 10), "\\n")\n'
    run = subprocess.run(["Rscript", "-e", code], capture_output=True, text=True)
    check(run.returncode == 0, f"R ended with {run.returncode}: {run.stderr}")
    out = {}
    for line in run.stdout.splitlines():
        key, _, value = line.partition(" ")
        out[key] = value
    check(out["dim"].split() == [str(rows), str(columns)], f"R read dim {out['dim']}")
    cols = re.search(r"cols <- c\((.*?)\)", code, re.S).group(1)
    expected = [c.strip().strip('"') for c in cols.split(",")][:columns]
    check(out["names"].split() == expected, f"R names {out['names']}")
    return [float(f) for f in out["above"].split()]


def main():
    lang, readme, vespra, examples, work = sys.argv[1:6]
    if lang == "python":
        try:
            import numpy  # noqa: F401
            import pandas  # noqa: F401
        except ImportError as missing:
            print(f"skipped: {missing.name} is not installed (scripts/setup.sh installs python3-pandas)")
            sys.exit(SKIPPED)
        reader = read_with_python
    else:
        if shutil.which("Rscript") is None:
            print("skipped: R is not installed (apt-get install r-base-core)")
            sys.exit(SKIPPED)
        reader = read_with_r
    code = readme_block(readme, lang)

    work = pathlib.Path(work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    for name in ("example.cfg", "example.dat"):
        shutil.copy(pathlib.Path(examples) / name, work)
    rows = analyse(vespra, work, "example.cfg")
    os.chdir(work)
    above = reader(code, rows, 14)
    check(all(any(abs(f - p) < NEAR for p in EXAMPLE_PEAKS) for f in above)
          and all(any(abs(f - p) < NEAR for f in above) for p in EXAMPLE_PEAKS),
          f"the example rises above the 99 % level at {above}, not near {EXAMPLE_PEAKS}")

    # The frequency-0 row is no peak: the filter leaves it out even where its
    # Gxx_corr (a ratio of rounding residues with one rectangular segment)
    # lies above every level.
    result = pathlib.Path("example.out")
    kept = result.read_text()
    lines = kept.split("\n")
    first = next(i for i, line in enumerate(lines) if line.strip() and "#" not in line)
    cells = lines[first].split()
    lines[first] = lines[first].replace(cells[2], "0.100000E+11", 1)
    result.write_text("\n".join(lines))
    check(0.0 not in reader(code, rows, 14), "the README's filter selects the frequency-0 row")
    result.write_text(kept)

    # Without mctest: ten columns, read by the same lines.
    cfg = (work / "example.cfg").read_text()
    short = cfg.replace("mctest = .true.", "mctest = .false.").replace("nsim = 1000", "nsim = 20")
    check(short != cfg and "mctest = .false." in short, "example.cfg no longer sets mctest")
    (work / "short.cfg").write_text(short)
    rows = analyse(vespra, work, "short.cfg")
    reader(code, rows, 10)
    os.chdir("/")
    shutil.rmtree(work)
    print(f"the README's {lang} lines read both results")


if __name__ == "__main__":
    main()
