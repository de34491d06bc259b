# SPDX-License-Identifier: MIT
"""Shared pieces of the module's tests: synthetic records, and the program
itself run on them in a scratch directory."""

import os
import subprocess

import numpy as np
import pytest

import vespra  # noqa: F401  (fails the collection at once when the module is not importable)

SOURCE_DIR = os.environ.get("VESPRA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def program(name):
    """The path of a program of the build (from the environment CTest sets)."""
    path = os.environ.get(name)
    if not path:
        pytest.skip(f"{name} not set (the tests are run by ctest)")
    return path


def record(n=200, seed=1, span=400.0, duplicates=0):
    """An unevenly sampled AR(1) record with a cycle, times increasing; the
    first `duplicates` inner times are repeated once with another value."""
    rng = np.random.default_rng(seed)
    t = np.sort(rng.uniform(0.0, span, n))
    x = np.empty(n)
    x[0] = rng.normal()
    for i in range(1, n):
        a = np.exp(-(t[i] - t[i - 1]) / 8.0)
        x[i] = a * x[i - 1] + np.sqrt(1.0 - a * a) * rng.normal()
    x += 0.8 * np.sin(2.0 * np.pi * t / 41.0)
    if duplicates:
        at = np.arange(1, 1 + 3 * duplicates, 3)
        t = np.insert(t, at, t[at])
        x = np.insert(x, at, x[at] + 0.5)
    return t, x


def write_data(path, t, x):
    # Seventeen digits: the file holds exactly the doubles the test holds.
    np.savetxt(path, np.column_stack([t, x]), fmt="%.17g")


def run_program(directory, t, x, *, seed, nsim, ofac, n50, hifac=1.0, iwin=0, mctest=False, rhopre=-99.0,
                tol=0.0, data="data.dat", out="result.out"):
    """Runs the program on the record in `directory`; returns the result's path."""
    os.makedirs(directory, exist_ok=True)
    write_data(os.path.join(directory, data), t, x)
    cfg = (f"&cfg fnin = '{data}', fnout = '{out}', nsim = {nsim}, ofac = {ofac!r}, hifac = {hifac!r},"
           f" n50 = {n50}, iwin = {iwin}, mctest = {'.true.' if mctest else '.false.'}, rhopre = {rhopre!r}"
           + (f", tol = {tol!r}" if tol else "") + " /\n")
    with open(os.path.join(directory, "run.cfg"), "w") as f:
        f.write(cfg)
    env = dict(os.environ, VESPRA_SEED=str(seed))
    done = subprocess.run([program("VESPRA_EXE"), "run.cfg"], cwd=directory, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return os.path.join(directory, out)
