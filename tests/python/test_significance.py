# SPDX-License-Identifier: MIT
"""The judgements beyond the result file: the family-wise level, the
calibrated runs test, the rows never judged and where a peak sits."""

import math

import numpy as np
import pytest

import vespra
from conftest import record


def exact_runs_p(signs):
    """Two-sided p of the runs of a 0/1 sequence, from the counting formula in
    exact integers (not the module's floating-point route)."""
    n1 = int(sum(signs))
    n2 = len(signs) - n1
    runs = 1 + sum(1 for a, b in zip(signs, signs[1:]) if a != b)
    total = math.comb(n1 + n2, n1)

    def count(r):
        k = r // 2
        if r % 2 == 0:
            return 2 * math.comb(n1 - 1, k - 1) * math.comb(n2 - 1, k - 1) if k >= 1 else 0
        return (math.comb(n1 - 1, k) * math.comb(n2 - 1, k - 1) if k >= 1 else 0) + (
            math.comb(n1 - 1, k - 1) * math.comb(n2 - 1, k) if k >= 1 else 0)

    lower = sum(count(r) for r in range(2, runs + 1))
    upper = sum(count(r) for r in range(runs, n1 + n2 + 2))
    return runs, n1, n2, min(1.0, 2 * min(lower, upper) / total)


def test_familywise_level_and_p_values_agree_with_the_columns():
    t, x = record(n=300, seed=4)
    r = vespra.analyse(t, x, nsim=200, ofac=2.0, n50=3, window="Hanning", mctest=True, seed=11)
    factors = r.familywise_factors
    assert set(factors) == {0.90, 0.95, 0.99}
    assert factors[0.90] <= factors[0.95] <= factors[0.99]
    judged = ~r.excluded
    assert r.excluded[0] and judged[1:].all()  # uneven times: only frequency 0
    np.testing.assert_array_equal(r.familywise_level(0.95), r.gred_th * factors[0.95])
    # No frequency's Monte-Carlo 95 % ratio can exceed the family-wise factor
    # (a surrogate's largest ratio bounds each of its ratios).
    assert (r.mc_95[judged] / r.gred_th[judged]).max() <= factors[0.95] * (1 + 1e-5)
    peaks = r.peaks()
    assert peaks
    for p in peaks:
        assert 1 / 201 <= p.familywise_p <= 1.0
        k = int(np.argmin(abs(r.freq - p.frequency)))
        ratio = r.gxx_corr[k] / r.gred_th[k]
        # Above the 95 % factor means at most 10 of 200 surrogates reach it.
        if ratio > factors[0.95]:
            assert p.familywise_p <= 11 / 201
        if ratio < factors[0.90]:
            assert p.familywise_p > 0.09
    with pytest.raises(ValueError, match="not resolved"):
        r.familywise_level(0.999)
    with pytest.raises(ValueError, match="not resolved"):
        r.familywise_factor(1.0)
    assert r.familywise_factor(0.5) <= factors[0.90]

    plain = vespra.analyse(t, x, nsim=50, ofac=2.0, n50=3, window="Hanning", mctest=False, seed=11)
    assert plain.familywise_factors is None
    with pytest.raises(ValueError, match="mctest"):
        plain.familywise_level(0.95)
    assert all(p.familywise_p is None for p in plain.peaks())


def test_calibrated_runs_test_against_exact_counting():
    t, x = record(n=160, seed=9)
    for window, n50 in (("rectangular", 1), ("Hanning", 3)):
        r = vespra.analyse(t, x, nsim=50, ofac=1.0, n50=n50, window=window, seed=3)
        rc = r.runs_test_calibrated
        judged = ~r.excluded
        signs = [int(v) for v in (r.gxx_corr[judged].astype(np.float32) - r.gred_th[judged].astype(np.float32) >= 0)]
        runs, n1, n2, p = exact_runs_p(signs)
        assert (rc.statistic, rc.n_above, rc.n_below) == (runs, n1, n2)
        assert rc.exact == (n1 + n2 <= 200)
        if rc.exact:
            assert rc.p_value == pytest.approx(p, rel=1e-9, abs=1e-12)
        else:
            assert rc.p_value == pytest.approx(p, abs=0.03)
        assert rc.rejected == (rc.p_value < 0.05)


def test_evenly_spaced_record_never_has_a_peak_at_its_nyquist_row(tmp_path):
    n = 256
    t = np.arange(n, dtype=float)
    x = np.cos(np.pi * t) * 3.0 + np.random.default_rng(2).normal(size=n)  # all power at the Nyquist row
    r = vespra.analyse(t, x, nsim=100, ofac=1.0, n50=1, mctest=True, seed=5)
    rows = np.flatnonzero(r.excluded)
    assert rows[0] == 0 and len(rows) == 2
    assert r.freq[rows[1]] == pytest.approx(0.5, abs=0.5 * r.freq[1])
    assert r.gxx_corr[rows[1]] > r.chi2_99[rows[1]]  # it would be the strongest peak
    assert all(abs(p.frequency - 0.5) > 0.5 * r.freq[1] for p in r.peaks("chi2_80"))
    # Read back from its file only frequency 0 is known, and no calibrated test.
    path = tmp_path / "even.out"
    r.write(path)
    back = vespra.read(path)
    assert np.flatnonzero(back.excluded).tolist() == [0]
    assert back.runs_test_calibrated is None and back.familywise_factors is None


def test_a_peak_sits_at_its_largest_gxx_corr():
    t, x = record(n=400, seed=6, span=800.0)
    r = vespra.analyse(t, x, nsim=50, ofac=4.0, n50=2, window="Hanning", seed=8)
    above = (r.gxx_corr > r.chi2_95) & ~r.excluded
    peaks = r.peaks()
    assert peaks
    for p in peaks:
        k = int(np.flatnonzero(r.freq == p.frequency)[0])
        lo, hi = k, k
        while lo > 0 and above[lo - 1]:
            lo -= 1
        while hi + 1 < len(above) and above[hi + 1]:
            hi += 1
        assert r.gxx_corr[k] == r.gxx_corr[lo:hi + 1].max()
        assert p.ratio_95_chi2 == pytest.approx(r.gxx_corr[k] / r.chi2_95[k])


def test_leakage_and_the_spectral_window_of_the_sampling(tmp_path):
    rng = np.random.default_rng(1)
    t, a = [], 0.0
    while a < 1000:
        if 300 < a < 380 or 650 < a < 700:
            a += 5
            continue
        t.append(a)
        a += rng.choice([0.5, 1.0, 6.0], p=[0.5, 0.3, 0.2])
    t = np.array(t)
    r = vespra.analyse(t, np.sin(2 * np.pi * t / 100), nsim=100, ofac=4.0, n50=1, seed=3)
    peaks = r.peaks()
    main = max(peaks, key=lambda p: p.gxx_corr)
    assert main.period == pytest.approx(100, rel=0.05) and main.leakage_of is None
    others = [p for p in peaks if p is not main]
    assert len(others) >= 5 and all(p.leakage_of == pytest.approx(main.period) for p in others)
    # The window against its definition, at a few frequencies, in complex arithmetic.
    w = r.spectral_window
    assert w[0] == pytest.approx(1.0)
    for k in (1, 7, len(r.freq) // 2, len(r.freq) - 1):
        direct = abs(np.exp(-2j * np.pi * r.freq[k] * (t - t[0])).sum()) ** 2 / len(t) ** 2
        assert w[k] == pytest.approx(direct, rel=1e-4, abs=1e-9)
    path = tmp_path / "r.out"
    r.write(path)
    assert vespra.read(path).spectral_window is None


def test_the_programs_json_report_says_what_the_python_result_says(tmp_path):
    import json
    import os
    import subprocess

    from conftest import program, write_data

    t, x = record(n=300, seed=12)
    write_data(tmp_path / "data.dat", t, x)
    (tmp_path / "run.cfg").write_text("&cfg fnin = 'data.dat', fnout = 'r.out', nsim = 150, ofac = 2.0, n50 = 2, "
                                      "iwin = 2, mctest = .true. /\n")
    done = subprocess.run([program("VESPRA_EXE"), "--report", "r.json", "run.cfg"], cwd=tmp_path,
                          env=dict(os.environ, VESPRA_SEED="17"), capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    rep = json.loads((tmp_path / "r.json").read_text())  # Python's own parser: the report is valid JSON
    r = vespra.analyse(t, x, nsim=150, ofac=2.0, n50=2, window="Hanning", mctest=True, seed=17)
    assert rep["idum"] == r.idum == -17 and rep["version"] == vespra.__version__
    for q, key in ((0.90, "90"), (0.95, "95"), (0.99, "99")):
        assert rep["familywise"]["factors"][key] == r.familywise_factors[q]
    rc = r.runs_test_calibrated
    assert (rep["runs_test_calibrated"]["statistic"], rep["runs_test_calibrated"]["p_value"]) == (rc.statistic,
                                                                                                   rc.p_value)
    peaks = r.peaks()
    assert [p["frequency"] for p in rep["peaks"]] == pytest.approx([p.frequency for p in peaks], rel=1e-7)
    assert [p["familywise_p"] for p in rep["peaks"]] == [p.familywise_p for p in peaks]
    assert [p["leakage_of"] for p in rep["peaks"]] == pytest.approx([p.leakage_of for p in peaks], rel=1e-9)
    assert [e["row"] for e in rep["excluded_rows"]] == np.flatnonzero(r.excluded).tolist()
