# SPDX-License-Identifier: MIT
"""What a long analysis leaves to the rest of the interpreter: other threads
run on, and Ctrl-C stops it part-way."""

import os
import signal
import threading

import numpy as np
import pytest

import vespra
from conftest import record

# A long analysis: tens of seconds uninterrupted on one thread.
LONG = dict(nsim=200000, ofac=4.0, n50=1, seed=5, threads=1)


@pytest.fixture(scope="module")
def long_record():
    return record(n=2000, seed=11, span=4000.0)


class _Shown(Exception):
    """Raised by a progress callable once it has seen what it looked for."""


def test_another_python_thread_runs_during_an_analysis(long_record):
    t, x = long_record
    ticks = [0]
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks[0] += 1
            sum(range(2000))  # pure Python work, which needs the GIL

    # The other thread's count at each progress report: it grows between two
    # reports only when the analysis leaves the interpreter free meanwhile
    # (a report itself is far too short for the thread to be let in). The
    # analysis is far longer than needed and is stopped once that is shown.
    seen = []

    def progress(done, total):
        seen.append((done, ticks[0]))
        if len(seen) >= 4 and all(seen[k][1] > seen[k - 1][1] for k in (-1, -2, -3)):
            raise _Shown

    worker = threading.Thread(target=tick)
    worker.start()
    try:
        with pytest.raises(_Shown):
            vespra.analyse(t, x, progress=progress, **LONG)
    finally:
        stop.set()
        worker.join()
    assert seen[-1][0] < LONG["nsim"], "shown only after the analysis"


def test_ctrl_c_stops_a_long_analysis_and_the_next_one_runs(long_record):
    t, x = long_record
    reports = []
    begun = threading.Event()

    def progress(done, total):
        reports.append(done)
        if done > 0:
            begun.set()

    # Ctrl-C from outside while the surrogates are being made, as a user
    # presses it.
    over = threading.Event()

    def interrupt():
        begun.wait()
        if not over.is_set():
            os.kill(os.getpid(), signal.SIGINT)

    killer = threading.Thread(target=interrupt)
    killer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            vespra.analyse(t, x, progress=progress, **LONG)
    finally:
        over.set()
        begun.set()
        killer.join()
    # Stopped part-way: the end was never reported.
    assert reports and reports[-1] < LONG["nsim"]

    # Nothing of the stopped analysis is left in the way of the next.
    a = vespra.analyse(t[:300], x[:300], nsim=30, ofac=2.0, n50=1, seed=5)
    b = vespra.analyse(t[:300], x[:300], nsim=30, ofac=2.0, n50=1, seed=5)
    assert np.array_equal(a.gxx_corr, b.gxx_corr)


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's allocator keeps freed memory in quarantine")
def test_stopped_analyses_leave_no_memory_behind(long_record):
    t, x = long_record
    # Each analysis holds every surrogate spectrum (some 300 MB) when the
    # progress callable stops it, once the surrogates have begun.
    def stop(done, total):
        if done > 0:
            raise KeyboardInterrupt

    settings = dict(nsim=20000, ofac=4.0, n50=1, mctest=True, seed=5, threads=2, progress=stop)
    with pytest.raises(KeyboardInterrupt):
        vespra.analyse(t, x, **settings)
    before = resident_bytes()
    for _ in range(4):
        with pytest.raises(KeyboardInterrupt):
            vespra.analyse(t, x, **settings)
    grown = resident_bytes() - before
    assert grown < 100e6, f"{grown / 1e6:.0f} MB more after four stopped analyses"


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="CPU affinity is set on Linux only")
def test_threads_none_starts_one_for_each_cpu_the_process_may_use():
    # The threads an analysis runs, seen from its progress callable while the
    # surrogates' pass (and so the pool) is under way.
    t, x = record(n=600, seed=3, span=1200.0)

    def threads_seen(threads):
        seen = []

        def progress(done, total):
            if 0 < done < total:
                seen.append(len(os.listdir("/proc/self/task")))

        vespra.analyse(t, x, nsim=3000, ofac=4.0, n50=1, seed=5, threads=threads, progress=progress)
        assert seen, "the progress callable was not called during the surrogates"
        return max(seen)

    old = os.sched_getaffinity(0)
    cpus = sorted(old)
    tried = 0
    try:
        for count in (1, 2):
            if len(cpus) < count:
                continue
            os.sched_setaffinity(0, cpus[:count])
            tried += 1
            unnamed = threads_seen(None)
            assert unnamed == threads_seen(count), f"bound to {count} CPUs"
            # A named count is taken as it stands.
            assert threads_seen(count + 1) == unnamed + 1
    finally:
        os.sched_setaffinity(0, old)
    assert tried
