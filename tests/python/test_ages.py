# SPDX-License-Identifier: MIT
"""vespra.analyse_ages: the program's ensemble of age models from arrays,
the same wherever its members run."""

import concurrent.futures
import os
import pickle
import subprocess

import numpy as np
import pytest

import vespra
from vespra import _ages
from conftest import program, record, write_data

CFG = dict(nsim=30, ofac=2.0, n50=2, window=1, mctest=True)


def models(t, k, jitter, seed):
    # K ascending chronologies: a random walk of age errors on the steps.
    rng = np.random.default_rng(seed)
    steps = np.diff(t)
    out = []
    for _ in range(k):
        d = np.maximum(0.05 * steps, steps * (1.0 + jitter * rng.normal(size=steps.size)))
        out.append(np.concatenate([[t[0]], t[0] + np.cumsum(d)]))
    return np.array(out)


@pytest.fixture(scope="module")
def ensemble():
    t, x = record(n=160, seed=5)
    ages = models(t, 5, 0.2, 9)
    return ages, x, vespra.analyse_ages(ages, x, seed=321, **CFG)


def without_elapsed(path):
    return [l for l in open(path).read().splitlines() if "Elapsed time" not in l]


def test_analyse_ages_writes_the_programs_ensemble_file(ensemble, tmp_path):
    ages, x, e = ensemble
    write_data(tmp_path / "d.dat", np.arange(len(x), dtype=float), x)
    np.savetxt(tmp_path / "ages.txt", ages.T, fmt="%.17g")
    (tmp_path / "run.cfg").write_text("&cfg fnin = 'd.dat', fnout = 'p.out', nsim = 30, ofac = 2.0, n50 = 2,"
                                      " iwin = 1, mctest = .true., fnages = 'ages.txt' /\n")
    done = subprocess.run([program("VESPRA_EXE"), "run.cfg"], cwd=tmp_path, capture_output=True, text=True,
                          env=dict(os.environ, VESPRA_SEED="321"))
    assert done.returncode == 0, done.stderr
    e.file, e.ages_file = "d.dat", "ages.txt"
    e.write(tmp_path / "py.out")
    assert without_elapsed(tmp_path / "py.out") == without_elapsed(tmp_path / "p.out")


def test_members_are_single_analyses_with_their_own_seeds(ensemble):
    ages, x, e = ensemble
    assert e.k == 5 and e.levels == ("chi2_90", "chi2_95", "chi2_99", "mc_95", "mc_99", "critical", "familywise_95")
    for k in (0, 3):
        seed = vespra._core.member_seed(321, k)
        m = e.member(k)
        assert m.idum == -seed
        # On its own grid member k differs from the ensemble's only in the grid.
        if k == e.grid_member:
            alone = vespra.analyse(ages[k], x, seed=seed, **CFG)
            np.testing.assert_array_equal(alone.gxx_corr, m.gxx_corr)
    # The quantiles bracket the members and the shares count them.
    g = np.array([e.member(k).gxx_corr for k in range(e.k)])
    assert np.all(e.gxx_corr_quantile(0.025) >= g.min(axis=0)) and np.all(e.gxx_corr_quantile(0.975) <= g.max(axis=0))
    np.testing.assert_array_equal(e.gxx_corr_quantile(0.5), np.median(g, axis=0).astype(np.float32))
    above = np.mean([e.member(k).gxx_corr > e.member(k).chi2_95 for k in range(e.k)], axis=0)
    np.testing.assert_allclose(e.fraction_above("chi2_95"), above, rtol=1e-6)


def test_members_spread_over_an_executor_give_the_same_ensemble(ensemble, tmp_path):
    ages, x, e = ensemble
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        spread = vespra.analyse_ages(ages.T, x, seed=321, executor=pool, **CFG)  # a column per model
    spread.file, spread.ages_file = e.file, e.ages_file
    e.write(tmp_path / "a.out")
    spread.write(tmp_path / "b.out")
    assert without_elapsed(tmp_path / "a.out") == without_elapsed(tmp_path / "b.out")

    class Gathering:  # submit + gather, as a dask Client
        def __init__(self):
            self.gathered = 0

        def submit(self, fn, *args):
            return _Done(fn(*args))

        def gather(self, futures):
            self.gathered += 1
            return [f.value for f in futures]

    class _Done:
        def __init__(self, value):
            self.value = value

    client = Gathering()
    gathered = vespra.analyse_ages(ages, x, seed=321, executor=client, **CFG)
    assert client.gathered == 1
    np.testing.assert_array_equal(gathered.fraction_above("mc_95"), e.fraction_above("mc_95"))
    # The member task is a top-level function an executor can ship.
    assert pickle.loads(pickle.dumps(_ages._member_task)) is _ages._member_task


def test_tables_and_peaks(ensemble):
    _, _, e = ensemble
    df = e.to_pandas()
    assert list(df.columns) == list(e.columns())
    assert list(df.columns[:6]) == ["freq", "q025", "q25", "q50", "q75", "q975"]
    assert df.attrs["idum"] == e.idum and df.attrs["k"] == 5
    for p in e.peaks():
        assert p.period_low <= p.period <= p.period_high
        assert set(p.fraction_passing) == set(e.levels)
        assert all(0.0 <= v <= 1.0 for v in p.fraction_passing.values())
    try:
        import xarray  # noqa: F401
    except ImportError:
        return
    ds = e.to_xarray()
    np.testing.assert_array_equal(ds["fraction_above"].sel(level="critical"), e.fraction_above("critical"))


@pytest.mark.parametrize("change, message", [
    (lambda a: a[[0, 1]][:, ::-1], "Error - age model 1 of the series descends at row 2 "),
    (lambda a: np.where(np.arange(a.shape[1]) == 6, np.nan, a), "Error - age model 1 of the series has no finite age at row 7"),
    (lambda a: a[:, :-1], "has 159 ages for 160 values"),
    (lambda a: a[:0], "Error - the age ensemble of the series has no age model"),
])
def test_bad_ensembles_are_valueerrors_naming_the_model_and_row(ensemble, change, message):
    ages, x, _ = ensemble
    with pytest.raises(ValueError) as err:
        vespra.analyse_ages(change(ages), x, seed=1, **CFG)
    assert message in str(err.value)


def test_the_stubs_name_what_analyse_ages_takes_and_gives():
    import ast
    import inspect

    stubs = ast.parse(open(os.path.join(os.path.dirname(vespra.__file__), "__init__.pyi")).read())
    stub = next(n for n in stubs.body if isinstance(n, ast.FunctionDef) and n.name == "analyse_ages")
    assert [a.arg for a in stub.args.args + stub.args.kwonlyargs] == list(
        inspect.signature(vespra.analyse_ages).parameters)
    cls = next(n for n in stubs.body if isinstance(n, ast.ClassDef) and n.name == "AgeEnsemble")
    methods = {n.name for n in cls.body if isinstance(n, ast.FunctionDef)}
    assert methods == {m for m in vars(vespra.AgeEnsemble) if not m.startswith("_")} | {"__len__", "__init__"}


def test_a_member_that_cannot_be_analysed_is_named():
    x = np.sin(np.arange(12) * 1.3)
    good = np.arange(12.0)
    with pytest.raises(ValueError, match=r"^age model 3: Error - segments of the series are too short: npseg = 4"):
        vespra.analyse_ages([good, good, np.floor(good / 2)], x, nsim=10, ofac=1.0, n50=2, seed=4)


def test_a_level_the_ensemble_lacks_is_named(ensemble):
    _, _, e = ensemble
    with pytest.raises(ValueError, match="level must be one of"):
        e.fraction_above("chi2_80")
    t, x = record(n=100, seed=2)
    plain = vespra.analyse_ages(models(t, 3, 0.1, 1), x, nsim=10, ofac=1.0, n50=1, seed=5)
    with pytest.raises(ValueError, match="need mctest=True"):
        plain.fraction_above("mc_95")
