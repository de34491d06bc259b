# SPDX-License-Identifier: MIT
"""Many records at once: in order, with the seeds said, and the same files
byte for byte whether they run here, in a process pool or on a Dask
cluster of worker processes."""

import concurrent.futures
import hashlib
import multiprocessing
import warnings

import numpy as np
import pytest

import vespra
from conftest import record

SETTINGS = dict(nsim=25, ofac=2.0, n50=2, window="welch", mctest=True)
RECORDS = {f"core{i}.dat": record(n=120 + 17 * i, seed=30 + i) for i in range(4)}


def files(results, directory):
    out = []
    for i, r in enumerate(results):
        r.write(directory / f"{i}.out")
        out.append([line for line in open(directory / f"{i}.out", "rb").read().split(b"\n")
                    if not line.startswith(b" # Elapsed time [s] = ")])
    return out


@pytest.fixture(scope="module")
def alone(tmp_path_factory):
    """Each record analysed by itself with the seed analyse_many documents."""
    d = tmp_path_factory.mktemp("alone")
    results = []
    for i, (name, (t, x)) in enumerate(RECORDS.items()):
        word = int.from_bytes(hashlib.sha256(f"77:{i}".encode()).digest()[:8], "big")
        results.append(vespra.analyse(t, x, seed=1 + word % 2147483646, name=name, **SETTINGS))
    return files(results, d)


def test_serial_analysis_is_each_record_alone_in_order(alone, tmp_path):
    got = vespra.analyse_many(RECORDS, seeds=77, **SETTINGS)
    assert list(got) == list(RECORDS) and all(isinstance(r, vespra.Result) for r in got.values())
    assert files(got.values(), tmp_path) == alone
    assert [r.file for r in got.values()] == list(RECORDS)


def test_seeds_as_given_drawn_or_refused():
    recs = list(RECORDS.values())[:3]
    given = vespra.analyse_many(recs, seeds=[5, 6, 7], nsim=5, ofac=1.0, n50=1)
    assert [r.idum for r in given] == [-5, -6, -7] and [r.file for r in given] == ["", "", ""]
    drawn = vespra.analyse_many(recs, nsim=5, ofac=1.0, n50=1)
    again = [vespra.analyse(*rec, seed=-r.idum, nsim=5, ofac=1.0, n50=1) for rec, r in zip(recs, drawn)]
    assert all(np.array_equal(a.gxx_corr, r.gxx_corr) for a, r in zip(again, drawn))
    assert len({r.idum for r in drawn}) == 3
    for seeds, error, text in [([1, 2], ValueError, "2 seeds for 3 records"), ([1, 0, 2], ValueError, r"seeds\[1\] = 0"),
                               (0, ValueError, "seeds = 0"), (2.5, TypeError, "seeds")]:
        with pytest.raises(error, match=text):
            vespra.analyse_many(recs, seeds=seeds, nsim=5, ofac=1.0, n50=1)


def test_a_faulty_record_is_named_before_any_task_runs():
    t, x = record(n=50)
    with pytest.raises(ValueError, match=r"record 'b': t and x differ in length \(50 and 49\)"):
        vespra.analyse_many({"a": (t, x), "b": (t, x[1:])}, nsim=5, ofac=1.0, n50=1)
    with pytest.raises(TypeError, match="record 0: a record is a pair"):
        vespra.analyse_many([(t, x, x)], nsim=5, ofac=1.0, n50=1)


def test_warnings_name_their_record():
    t, x = record(n=60, duplicates=1)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        vespra.analyse_many({"dup": (t, x)}, seeds=1, nsim=5, ofac=1.0, n50=1)
    assert [str(w.message) for w in caught] == ["record 'dup': 1 duplicate time averaged: N = 61 -> 60"]


@pytest.mark.parametrize("start", ["fork", "spawn", "forkserver"])
def test_a_process_pool_gives_the_same_files(alone, tmp_path, start):
    context = multiprocessing.get_context(start)
    with concurrent.futures.ProcessPoolExecutor(max_workers=2, mp_context=context) as pool:
        got = vespra.analyse_many(RECORDS, seeds=77, executor=pool, **SETTINGS)
    assert files(got.values(), tmp_path) == alone


def test_a_thread_pool_gives_the_same_files(alone, tmp_path):
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        got = vespra.analyse_many(list(RECORDS.values()), seeds=77, executor=pool, threads=1, **SETTINGS)
    assert [line for f in files(got, tmp_path) for line in f if not line.startswith(b" # File")] == [
        line for f in alone for line in f if not line.startswith(b" # File")]


def test_a_dask_cluster_of_worker_processes_gives_the_same_files(alone, tmp_path):
    distributed = pytest.importorskip("distributed")
    try:
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                           host="127.0.0.1", worker_dashboard_address=None)
    except Exception as e:  # no loopback network, no processes
        pytest.skip(f"distributed.LocalCluster cannot start here: {e}")
    with cluster, distributed.Client(cluster, timeout=60) as client:
        got = vespra.analyse_many(RECORDS, seeds=77, executor=client, **SETTINGS)
        # Two workers of one thread on this host: each task takes half the CPUs.
        slots = vespra._dask_slots(client)
        assert sorted(slots.values()) == [2, 2]
        # An age ensemble's members take the same path over the workers.
        t, x = RECORDS["core0.dat"]
        rng = np.random.default_rng(3)
        ages = np.sort(np.asarray(t)[None, :] + rng.normal(0.0, 0.2, (4, len(t))), axis=1)
        spread = vespra.analyse_ages(ages, x, seed=12, executor=client, **SETTINGS)
    here = vespra.analyse_ages(ages, x, seed=12, **SETTINGS)
    assert files(got.values(), tmp_path) == alone
    for k in range(4):
        assert np.array_equal(spread.member(k).gxx_corr, here.member(k).gxx_corr), k
    assert np.array_equal(spread.fraction_above("chi2_95"), here.fraction_above("chi2_95"))
