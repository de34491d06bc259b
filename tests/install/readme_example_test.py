#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the README's worked example as a user would type it, from a copy of
the clone's examples with the built programs on the path, and checks that
it leaves the result and the picture it promises.

    readme_example_test.py README BUILD_DIR EXAMPLE_DIR WORK_DIR
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys


def main():
    readme, build, examples, work = (pathlib.Path(a) for a in sys.argv[1:5])
    section = readme.read_text().partition("\n## A worked example\n")[2].partition("\n## ")[0]
    block = re.search(r"^```sh\n(.*?)^```", section, re.S | re.M)
    if not block:
        sys.exit("the README's worked example has no sh block")
    shutil.rmtree(work, ignore_errors=True)
    (work / "examples").mkdir(parents=True)
    for name in ("example.cfg", "example.dat"):
        shutil.copy(examples / name, work / "examples")
    env = dict(os.environ, PATH=f"{build.resolve()}:{os.environ['PATH']}", VESPRA_SEED="7")
    run = subprocess.run(["bash", "-euc", block.group(1)], cwd=work, env=env, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"the worked example ended with {run.returncode}:\n{block.group(1)}\n{run.stderr}")
    out = work / "run" / "example.out"
    svg = work / "run" / "example.svg"
    if not out.is_file() or "# idum =  -7" not in out.read_text():
        sys.exit("the worked example left no result of this run in run/example.out")
    if not svg.is_file() or "<svg" not in svg.read_text()[:4096]:
        sys.exit("the worked example left no picture in run/example.svg")
    shutil.rmtree(work)
    print("the README's worked example runs as written")


if __name__ == "__main__":
    main()
