# SPDX-License-Identifier: MIT
"""The non-uniform FFT mode from Python: the program's file, byte for byte,
and the same result from analyses on several threads at once (each makes
its own plan)."""

import concurrent.futures

import numpy as np
import pytest

import vespra
from conftest import record, run_program

SETTINGS = dict(nsim=40, ofac=4.0, n50=3, mctest=True)
needs_mode = pytest.mark.skipif(not vespra._core.nufft_built, reason="this build has no non-uniform FFT mode")


@needs_mode
def test_a_tol_analysis_writes_the_programs_file(tmp_path):
    t, x = record(n=300, seed=8)
    r = vespra.analyse(t, x, window="hanning", tol=1e-9, seed=11, name="data.dat", **SETTINGS)
    prog = run_program(tmp_path / "program", t, x, seed=11, iwin=2, tol=1e-9, **SETTINGS)
    r.write(tmp_path / "python.out")
    lines = open(tmp_path / "python.out").read().splitlines()
    want = open(prog).read().splitlines()
    assert " # Non-uniform FFT mode, tol =  9.99999972E-10" in want
    assert [l for l in lines if "Elapsed" not in l] == [l for l in want if "Elapsed" not in l]
    # The exact path's spectrum is another computation of the same numbers.
    exact = vespra.analyse(t, x, window="hanning", seed=11, **SETTINGS)
    assert not np.array_equal(exact.gxx, r.gxx)
    assert np.allclose(exact.gxx, r.gxx, rtol=1e-3, atol=1e-6 * r.gxx.max())


@needs_mode
def test_tol_analyses_on_several_threads_at_once_agree_with_one_alone():
    records = [record(n=250, seed=s) for s in range(6)]
    alone = [vespra.analyse(t, x, tol=1e-9, seed=5, threads=1, **SETTINGS) for t, x in records]
    with concurrent.futures.ThreadPoolExecutor(6) as pool:
        together = list(pool.map(lambda r: vespra.analyse(*r, tol=1e-9, seed=5, threads=2, **SETTINGS), records))
    for a, b in zip(alone, together):
        assert np.array_equal(a.gxx_corr, b.gxx_corr) and np.array_equal(a.mc_95, b.mc_95)


@pytest.mark.parametrize("tol", [-1.0, 1e-16, 0.1])
def test_a_tol_out_of_range_is_refused_as_the_configuration_is(tol):
    t, x = record(n=100, seed=2)
    with pytest.raises(ValueError, match=r"tol ="):
        vespra.analyse(t, x, tol=tol, seed=1, **SETTINGS)
