# SPDX-License-Identifier: MIT
"""vespra.analyse against the program: the same result file byte for byte,
the program's words for what it refuses, and nothing left behind."""

import os
import pathlib
import re
import subprocess
import sys
import warnings

import numpy as np
import pytest

import vespra
from conftest import program, record, run_program, write_data

# One row per case: the record, the settings, and the seed. Together they
# take every window, one to three segments, mctest on and off, an estimated
# and a prescribed rho, duplicate times, a large time origin and the
# conditions of the runs test; threads vary, which must not matter.
SAMENESS = {
    "rectangular, runs test": (dict(n=160, seed=1), dict(nsim=40, ofac=1.0, n50=1, iwin=0), 3, 1),
    "welch, mctest": (dict(n=200, seed=2), dict(nsim=50, ofac=4.0, n50=2, iwin=1, mctest=True), 17, 2),
    "hanning, three segments": (dict(n=240, seed=3), dict(nsim=30, ofac=2.0, n50=3, iwin=2, hifac=0.8), 5, 3),
    "triangular, prescribed rho": (dict(n=150, seed=4), dict(nsim=30, ofac=3.0, n50=1, iwin=3, rhopre=0.55), 8, 1),
    "blackman-harris, mctest": (dict(n=180, seed=5), dict(nsim=60, ofac=4.0, n50=2, iwin=4, mctest=True), 99, 4),
    "duplicate times": (dict(n=150, seed=6, duplicates=7), dict(nsim=40, ofac=4.0, n50=2, iwin=2, mctest=True), 23, 2),
    "julian dates": (dict(n=150, seed=7, span=0.9), dict(nsim=30, ofac=2.0, n50=1, iwin=2), 31, 1),
}


def keyword_args(cfg):
    kw = dict(cfg)
    kw["window"] = kw.pop("iwin")
    return kw


def make_record(shape):
    t, x = record(**{k: v for k, v in shape.items()})
    if shape.get("span") == 0.9:
        t = t + 2450000.25  # days of a Julian date: the origin must not matter
    return t, x


def without_elapsed(path):
    return [line for line in open(path).read().split("\n") if not line.startswith(" # Elapsed time [s] = ")]


@pytest.mark.parametrize("case", SAMENESS)
def test_analyse_writes_the_programs_file_and_holds_its_numbers(tmp_path, case):
    shape, cfg, seed, threads = SAMENESS[case]
    t, x = make_record(shape)
    prog = run_program(tmp_path / "program", t, x, seed=seed, **cfg)

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        # The program names the series it analysed: its averaged file after
        # duplicate averaging.
        r = vespra.analyse(t, x, seed=seed, threads=threads,
                           name="TimeSeries.avg" if shape.get("duplicates") else "data.dat", **keyword_args(cfg))
    r.write(tmp_path / "python.out")
    assert without_elapsed(tmp_path / "python.out") == without_elapsed(prog)
    assert len(without_elapsed(prog)) == len(open(prog).read().split("\n")) - 1

    # The program's file, read back, holds the analysis' numbers: the header
    # exactly, the columns to the six printed digits.
    p = vespra.read(prog)
    for name in ("nsim", "ofac", "hifac", "n50", "iwin", "mctest", "rhopre", "idum", "variance", "avg_dt", "rho",
                 "rho_prescribed", "tau", "dof", "bandwidth", "critical_level", "critical_factor",
                 "runs_test_valid", "r_test", "rcritlo", "rcrithi"):
        assert getattr(r, name) == getattr(p, name), name
    assert r.idum == -seed and r.columns == p.columns
    for name in r.columns:
        np.testing.assert_allclose(getattr(r, name), getattr(p, name), rtol=5e-6, atol=0, err_msg=name)
        exact = getattr(r, name)
        assert np.array_equal(exact.astype(np.float32).astype(np.float64), exact), f"{name} is not single precision"
    assert [q.frequency for q in r.peaks()] == pytest.approx([q.frequency for q in p.peaks()], rel=5e-6)

    dup = [str(w.message) for w in caught if issubclass(w.category, vespra.VespraWarning)]
    if shape.get("duplicates"):
        n = len(t)
        merged = n - len(np.unique(t))
        assert dup[0] == f"{merged} duplicate times averaged: N = {n} -> {n - merged}"
    else:
        assert dup == []


def test_the_result_does_not_depend_on_the_threads():
    t, x = record(n=300, seed=9)
    a = vespra.analyse(t, x, nsim=40, ofac=4.0, n50=3, mctest=True, seed=4, threads=1)
    b = vespra.analyse(t, x, nsim=40, ofac=4.0, n50=3, mctest=True, seed=4, threads=5)
    for name in a.columns:
        assert np.array_equal(getattr(a, name), getattr(b, name)), name


def program_stop(tmp_path, t, x, cfg):
    """The program's one-line diagnostic on standard error for a run that stops."""
    d = tmp_path / "stop"
    d.mkdir()
    write_data(d / "data.dat", t, x)
    (d / "run.cfg").write_text(cfg.format(data="data.dat"))
    done = subprocess.run([program("VESPRA_EXE"), "run.cfg"], cwd=d, capture_output=True, text=True,
                          env=dict(os.environ, VESPRA_SEED="3"))
    assert done.returncode == 1
    return done.stderr.strip().split("\n")[0].removeprefix("vespra: ")


# Settings the program refuses, given to analyse and to the program.
REFUSED = [
    (dict(nsim=0), "nsim = 0"),
    (dict(ofac=-1.0, n50=0), "ofac = -1.0, n50 = 0"),
    (dict(window=9), "iwin = 9"),
    (dict(rhopre=1.0), "rhopre = 1.0"),
    (dict(ofac=0.0), "ofac = 0.0"),
]


@pytest.mark.parametrize("change, cfgtext", REFUSED)
def test_refused_settings_are_valueerrors_in_the_programs_words(tmp_path, change, cfgtext):
    t, x = record(n=100, seed=2)
    kw = dict(nsim=20, ofac=2.0, n50=1, seed=3)
    kw.update(change)
    with pytest.raises(ValueError) as e:
        vespra.analyse(t, x, **kw)
    cfg = "&cfg fnin = '{data}', fnout = 'r.out', nsim = 20, ofac = 2.0, n50 = 1, " + cfgtext + " /\n"
    assert str(e.value) == program_stop(tmp_path, t, x, cfg)
    assert str(e.value).startswith("Error in configuration: ")


def test_refused_data_are_valueerrors_in_the_readers_words(tmp_path):
    t, x = record(n=100, seed=2)
    cases = [
        (t, np.where(np.arange(100) == 3, np.nan, x), r"^Error - the series, index 3: the value is not a finite number"),
        (np.where(np.arange(100) == 5, np.inf, t), x, r"^Error - the series, index 5: the time is not a finite number"),
        (t[::-1], x, r"^Error - descending time axis \(99 drops, the first at index 1, t = [0-9.]+ after t = [0-9.]+\):"
                     r" sort the records by time"),
        (t, np.full(100, 2.5), r"^Error - all 100 values of the series are equal \(x = 2.5"),
        (t, x * 1e18, r"^Error - the values of the series are too large for single-precision sums \(.* at index \d+,"
                      r" above 1E\+15\): divide them by 1E\+\d+ and run again$"),
        (t[:1], x[:1], r"^Error - fewer than two data records in the series: N = 1$"),
    ]
    for tt, xx, message in cases:
        with pytest.raises(ValueError, match=message):
            vespra.analyse(tt, xx, nsim=10, ofac=2.0, n50=1, seed=1)
    with pytest.raises(ValueError, match=r"^Error - segments of the series are too short: npseg = 3 with N = 100"):
        vespra.analyse(t, x, nsim=10, ofac=2.0, n50=60, seed=1)
    # The program says the same of the same records, naming its file.
    stop = program_stop(tmp_path, t, np.full(100, 2.5), "&cfg fnin = '{data}', fnout = 'r.out', nsim = 10, ofac = 2.0, n50 = 1 /\n")
    with pytest.raises(ValueError) as e:
        vespra.analyse(t, np.full(100, 2.5), nsim=10, ofac=2.0, n50=1, seed=1)
    assert str(e.value) == stop.replace("data.dat", "the series")


@pytest.mark.parametrize("change, error, message", [
    (dict(nsim=20.0), TypeError, "nsim must be a whole number"),
    (dict(n50=True), TypeError, "n50 must be a whole number"),
    (dict(ofac="4"), TypeError, "ofac must be a number"),
    (dict(window="hann"), ValueError, "window = 'hann' \\(must be one of rectangular, welch, hanning"),
    (dict(window=2.0), TypeError, "window must be a name or a number"),
    (dict(mctest=1), TypeError, "mctest must be True or False"),
    (dict(seed=0), ValueError, "seed = 0 \\(must be a whole number from 1 to 2147483646"),
    (dict(threads=0), ValueError, "threads = 0 \\(must be a whole number from 1 to 1024"),
    (dict(progress="yes"), TypeError, "progress must be None, True or a callable"),
    (dict(t=["a", "b"]), TypeError, "t must be a 1-D array of real numbers"),
    (dict(x=np.zeros((2, 50))), ValueError, "x must be 1-D"),
    (dict(x=np.zeros(99)), ValueError, "t and x differ in length \\(100 and 99\\)"),
])
def test_wrong_arguments_are_named(change, error, message):
    t, x = record(n=100, seed=2)
    kw = dict(t=t, x=x, nsim=20, ofac=2.0, n50=1, seed=3)
    kw.update(change)
    with pytest.raises(error, match=message):
        vespra.analyse(kw.pop("t"), kw.pop("x"), **kw)


def test_window_by_name_or_number_is_the_same_analysis():
    t, x = record(n=120, seed=8)
    by_name = vespra.analyse(t, x, nsim=20, ofac=2.0, n50=1, window="Blackman-Harris", seed=2)
    by_number = vespra.analyse(t, x, nsim=20, ofac=2.0, n50=1, window=4, seed=2)
    assert by_name.window == by_number.window == "blackman-harris" and by_name.iwin == 4
    assert np.array_equal(by_name.gxx_corr, by_number.gxx_corr)


def test_nothing_is_written_or_printed_and_progress_is_reported(tmp_path, monkeypatch, capfd):
    monkeypatch.chdir(tmp_path)
    t, x = record(n=150, seed=6, duplicates=3)
    with pytest.warns(vespra.VespraWarning, match="3 duplicate times averaged: N = 153 -> 150"):
        vespra.analyse(t, x, nsim=120, ofac=2.0, n50=1, seed=4)
    assert os.listdir(tmp_path) == []
    assert capfd.readouterr() == ("", "")

    t, x = record(n=150, seed=6)
    calls = []
    vespra.analyse(t, x, nsim=120, ofac=2.0, n50=1, seed=4, progress=lambda d, n: calls.append((d, n)))
    assert calls and calls[-1] == (120, 120) and all(n == 120 for _, n in calls)
    assert [d for d, _ in calls] == sorted(d for d, _ in calls)
    vespra.analyse(t, x, nsim=120, ofac=2.0, n50=1, seed=4, progress=True)
    out, err = capfd.readouterr()
    assert out == "" and err.endswith("] 120/120 surrogates\n") and err.startswith("\r[")
    assert os.listdir(tmp_path) == []


def test_a_progress_callable_that_raises_stops_the_analysis():
    t, x = record(n=400, seed=6)

    def fail(done, total):
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        vespra.analyse(t, x, nsim=100000, ofac=4.0, n50=1, seed=4, threads=1, progress=fail)


def test_memory_that_cannot_be_had_is_a_memoryerror():
    t, x = record(n=200, seed=6)
    # Every surrogate spectrum kept: some 2e9 x 400 values.
    with pytest.raises(MemoryError, match="Insufficient RAM"):
        vespra.analyse(t, x, nsim=2_000_000_000, ofac=4.0, n50=1, mctest=True, seed=4)


@pytest.mark.parametrize("limit, words", [("RLIMIT_AS", "address-space limit RLIMIT_AS of 2048 MiB (ulimit -v)"),
                                          ("RLIMIT_DATA", "data-segment limit RLIMIT_DATA of 2048 MiB (ulimit -d)")])
def test_memory_refused_by_a_limit_of_the_process_names_the_limit(limit, words):
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the sanitizers' shadow memory takes more address space than any such limit")
    # In a process of its own: the limit stays with the process.
    code = f"""
import resource, sys
sys.path.insert(0, {os.path.dirname(__file__)!r})
import vespra
from conftest import record
t, x = record(n=200, seed=6)
resource.setrlimit(resource.{limit}, (2 << 30, resource.getrlimit(resource.{limit})[1]))
try:
    vespra.analyse(t, x, nsim=4_000_000, ofac=4.0, n50=1, mctest=True, seed=4, threads=1)
except MemoryError as e:
    print(e)
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    text = done.stdout.strip()
    available = next(int(line.split()[1]) for line in open("/proc/meminfo") if line.startswith("MemAvailable:"))
    need = int(re.search(r"requires (\d+) MB", text).group(1))
    if available < need << 10:  # kB: the machine could not hold it either
        assert text.startswith("Error - Insufficient RAM") and words in text
    else:
        assert text.startswith("Error - memory allocation failed! Setting requires ") and words in text, text
        assert "not for want of the machine's memory" in text


def test_write_replaces_a_file_whole_and_refuses_a_directory(tmp_path):
    t, x = record(n=120, seed=8)
    r = vespra.analyse(t, x, nsim=20, ofac=2.0, n50=1, seed=2)
    target = tmp_path / "r.out"
    target.write_text("old\n")
    r.write(target)
    assert vespra.read(target).idum == -2 and [p.name for p in tmp_path.iterdir()] == ["r.out"]
    with pytest.raises(OSError, match=re.escape(str(tmp_path))):
        r.write(tmp_path)


def test_times_equal_only_in_single_precision_are_named_and_averaged(tmp_path):
    t, x = record(n=150, seed=12)
    t = t.copy()
    t[40] = t[39] * (1 + 1e-12)  # distinct in double, one time once stored
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = vespra.analyse(t, x, nsim=20, ofac=2.0, n50=1, window="hanning", seed=2, name="TimeSeries.avg")
    texts = [str(w.message) for w in caught if issubclass(w.category, vespra.VespraWarning)]
    assert texts[0] == "1 duplicate time averaged: N = 150 -> 149"
    assert re.search(r"^Warning - 1 time of the series is distinct in the arrays but equal in single precision to the"
                     r" time before \(first at index 40, t = [0-9.]+\); they are averaged as duplicate times$",
                     texts[1], re.M)
    # The program says the same of its file, and analyses the same series.
    prog = run_program(tmp_path, t, x, seed=2, nsim=20, ofac=2.0, n50=1, iwin=2)
    log = open(tmp_path / "vespra.log").read()
    assert "1 time of data.dat is distinct in the file but equal in single precision" in log
    r.write(tmp_path / "python.out")
    assert without_elapsed(tmp_path / "python.out") == without_elapsed(prog)


# Records whose persistence-time estimate notes something: a segment
# without an estimate only (the program keeps no log for it), and forced
# lag-1 estimates (the program keeps its log).
LOGGED = {
    "a segment without estimate": (dict(n=300, seed=6, span=80000.0), dict(nsim=50, ofac=4.0, n50=4)),
    "forced lag-1 estimates": (dict(n=300, seed=4, span=40000.0), dict(nsim=50, ofac=4.0, n50=6)),
    "nothing noted": (dict(n=300, seed=1), dict(nsim=50, ofac=4.0, n50=3)),
}


@pytest.mark.parametrize("case", LOGGED)
def test_python_warns_where_the_program_keeps_its_log_one_warning_per_logged_warning(tmp_path, case):
    shape, cfg = LOGGED[case]
    t, x = record(**shape)
    run_program(tmp_path, t, x, seed=3, **cfg)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        vespra.analyse(t, x, seed=3, window=0, **cfg)
    texts = [str(w.message) for w in caught if issubclass(w.category, vespra.VespraWarning)]
    log = tmp_path / "vespra.log"
    if not log.exists():
        assert texts == []
        return
    # Each warning begins a line of its own; a continuation line is indented
    # under the text of the line before.
    logged = [line.strip() for line in open(log).read().split("\n")
              if line.strip() and not line.startswith(" " * 10)]
    assert len(texts) == len(logged) and len(texts) > 1
    for text, line in zip(texts, logged):
        assert text.startswith(line) and re.search(r" \(segment \d+\)$", text), (text, line)


def test_the_defaults_are_the_programs(tmp_path):
    # A configuration of the required keys alone, and the call with them alone.
    t, x = record(n=160, seed=8)
    write_data(tmp_path / "data.dat", t, x)
    (tmp_path / "run.cfg").write_text("&cfg fnin = 'data.dat', fnout = 'r.out', nsim = 20, ofac = 2.0, n50 = 2 /\n")
    done = subprocess.run([program("VESPRA_EXE"), "run.cfg"], cwd=tmp_path, env=dict(os.environ, VESPRA_SEED="5"),
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    # A pathlib.Path names the file as its text.
    r = vespra.analyse(t, x, nsim=20, ofac=2.0, n50=2, seed=5, name=pathlib.Path("data.dat"))
    r.write(tmp_path / "python.out")
    assert without_elapsed(tmp_path / "python.out") == without_elapsed(tmp_path / "r.out")
    assert (r.iwin, r.window, r.hifac, r.mctest, r.rhopre) == (0, "rectangular", 1.0, False, None)
