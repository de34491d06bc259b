# SPDX-License-Identifier: MIT
"""Inputs as notebooks hold them: each kind of array gives the analysis of
the same numbers, or a refusal that names the index and says what to do."""

import warnings

import numpy as np
import pytest

import vespra

KW = dict(nsim=8, ofac=2.0, n50=1, seed=11)
N = 90

# Whole seconds, so that every kind of time below states the same numbers.
SECONDS = np.cumsum(np.random.default_rng(3).integers(40000, 160000, N)).astype(np.int64)
VALUES = np.sin(2 * np.pi * SECONDS / 2.0e6) + np.random.default_rng(4).normal(size=N)
DAYS = (SECONDS - SECONDS[0]) / 86400.0
START = np.datetime64("1990-03-01T06:00:00", "s")
DATES = START + SECONDS.astype("timedelta64[s]")


def strided(a):
    out = np.empty(2 * len(a), a.dtype)
    out[::2] = a
    return out[::2]


def readonly(a):
    a = a.copy()
    a.setflags(write=False)
    return a


def masked(a, every=7):
    return np.ma.masked_array(a, mask=np.arange(len(a)) % every == 2)


def with_na(a, at=5):
    import pandas as pd

    s = pd.Series(a).astype("Float64")
    s[at] = pd.NA
    return s


def pandas_of(kind):
    pd = pytest.importorskip("pandas")
    return {
        "Float64": (pd.Series(DAYS).astype("Float64"), pd.Series(VALUES).astype("Float64")),
        "Int64 values": (pd.Series(DAYS), pd.Series(np.round(VALUES * 1000)).astype("Int64")),
        "DatetimeIndex": (pd.DatetimeIndex(DATES), pd.Series(VALUES)),
        "DatetimeIndex, time-zone aware": (pd.DatetimeIndex(DATES).tz_localize("UTC").tz_convert("Asia/Tokyo"),
                                           VALUES),
        "Series over a DatetimeIndex": (pd.Series(VALUES, index=pd.DatetimeIndex(DATES)), None),
        "Float64 with NA in x": (DAYS, with_na(VALUES)),
        "Float64 with NA in t": (with_na(DAYS, 9), VALUES),
    }[kind]


def xarray_of(kind):
    xr = pytest.importorskip("xarray")
    return {
        "DataArray with a time coordinate": (xr.DataArray(VALUES, coords={"time": DATES}, dims="time"), None),
        "DataArray with numbers as coordinate": (xr.DataArray(VALUES, coords={"age": DAYS}, dims="age"), None),
        "DataArray pair": (xr.DataArray(DAYS), xr.DataArray(VALUES)),
        "DataArray without a coordinate": (xr.DataArray(VALUES, dims="time"), None),
        "2-D DataArray": (xr.DataArray(np.zeros((2, N)), dims=("a", "time")), None),
    }[kind]


# kind: (t, x, time_unit), or a callable giving (t, x) and the unit, and
# what follows: "same" (the numbers of DAYS and VALUES), ("same", the
# record as numbers, warning) or (error, message).
M = np.arange(N) % 7 != 2
DROPPED = f"{N - M.sum()} masked of {N} points dropped (the first at index 2)"
CASES = {
    "lists": (list(DAYS), list(VALUES), None, "same"),
    "float32 values": (DAYS, VALUES.astype(np.float32), None, ("same", (DAYS, VALUES.astype(np.float32)), None)),
    "int times": (SECONDS - SECONDS[0], VALUES, None, ("same", (SECONDS - SECONDS[0], VALUES), None)),
    "read-only": (readonly(DAYS), readonly(VALUES), None, "same"),
    "non-contiguous": (strided(DAYS), strided(VALUES), None, "same"),
    "masked values": (DAYS, masked(VALUES), None, ("same", (DAYS[M], VALUES[M]), DROPPED)),
    "masked times": (masked(DAYS), VALUES, None, ("same", (DAYS[M], VALUES[M]), DROPPED)),
    "datetime64[s] in days": (DATES, VALUES, "D", "same"),
    "datetime64[ns] in hours": (DATES.astype("datetime64[ns]"), VALUES, "h",
                                ("same", (DAYS * 24, VALUES), None)),
    "datetime64[ms] in years": (DATES.astype("datetime64[ms]"), VALUES, "yr",
                                ("same", ((SECONDS - SECONDS[0]) / 31557600.0, VALUES), None)),
    "timedelta64 in days": (SECONDS.astype("timedelta64[s]"), VALUES, "D", "same"),
    "Float64": ("pandas", "Float64", None, "same"),
    "Int64 values": ("pandas", "Int64 values", None, ("same", (DAYS, np.round(VALUES * 1000)), None)),
    "DatetimeIndex": ("pandas", "DatetimeIndex", "D", "same"),
    "DatetimeIndex, time-zone aware": ("pandas", "DatetimeIndex, time-zone aware", "D", "same"),
    "Series over a DatetimeIndex": ("pandas", "Series over a DatetimeIndex", "D", "same"),
    "DataArray with a time coordinate": ("xarray", "DataArray with a time coordinate", "D", "same"),
    "DataArray with numbers as coordinate": ("xarray", "DataArray with numbers as coordinate", None, "same"),
    "DataArray pair": ("xarray", "DataArray pair", None, "same"),
    # Refusals.
    "Float64 with NA in x": ("pandas", "Float64 with NA in x", None,
                             (ValueError, r"^x holds NA at index 5: drop those records or fill them")),
    "Float64 with NA in t": ("pandas", "Float64 with NA in t", None, (ValueError, r"^t holds NA at index 9")),
    "datetime64 without a unit": (DATES, VALUES, None,
                                  (ValueError, r"^t holds times as datetime64\[s\]: give time_unit= \('s', 'min', 'h',"
                                               r" 'D', 'yr', 'kyr'\)")),
    "an unknown unit": (DATES, VALUES, "d", (ValueError, r"time_unit = 'd' \(must be one of 's', 'min'")),
    "a unit for numbers": (DAYS, VALUES, "D", (ValueError, "is for times given as datetime64.*leave time_unit out")),
    "NaT": (np.where(np.arange(N) == 4, np.datetime64("NaT"), DATES), VALUES, "D",
            (ValueError, r"^t is NaT \(not a time\) at index 4: drop those records")),
    "datetimes as values": (DAYS, DATES, None, (TypeError, r"x must be a 1-D array of real numbers, not of datetime64")),
    "NaN value": (DAYS, np.where(np.arange(N) == 6, np.nan, VALUES), None,
                  (ValueError, "index 6: the value is not a finite number")),
    "NaN after masked points": (DAYS, masked(np.where(np.arange(N) == 20, np.nan, VALUES)), None,
                                (ValueError, "index 20: the value is not a finite number")),
    "unsorted times": (DAYS[[0, 1, 3, 2] + list(range(4, N))], VALUES, None,
                       (ValueError, r"descending time axis \(1 drop, the first at index 3, .*: sort the records")),
    "x missing": (DAYS, None, None, (TypeError, r"x is missing: give analyse\(t, x\)")),
    "objects": (np.array([object()] * N), VALUES, None, (TypeError, "convert it with numpy.asarray")),
    "DataArray without a coordinate": ("xarray", "DataArray without a coordinate", None,
                                       (ValueError, r"no coordinate 'time' for its times: assign one")),
    "2-D DataArray": ("xarray", "2-D DataArray", None, (ValueError, r"must be 1-D, not of dimensions \('a', 'time'\)")),
}


@pytest.fixture(scope="module")
def plain():
    return vespra.analyse(DAYS, VALUES, **KW)


@pytest.mark.parametrize("kind", CASES)
def test_each_input_kind_gives_the_same_analysis_or_says_what_to_fix(plain, kind):
    t, x, unit, outcome = CASES[kind]
    if isinstance(t, str):
        t, x = (pandas_of if t == "pandas" else xarray_of)(x)
    if isinstance(outcome, tuple) and isinstance(outcome[0], type):
        with pytest.raises(outcome[0], match=outcome[1]):
            vespra.analyse(t, x, time_unit=unit, **KW)
        return
    want, note = (plain, None) if outcome == "same" else (vespra.analyse(*outcome[1], **KW), outcome[2])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = vespra.analyse(t, x, time_unit=unit, **KW)
    texts = [str(w.message) for w in caught if issubclass(w.category, vespra.VespraWarning)]
    assert texts == ([note] if note else []), texts
    for name in r.columns:
        assert np.array_equal(getattr(r, name), getattr(want, name)), name
    assert (r.tau, r.avg_dt, r.variance) == (want.tau, want.avg_dt, want.variance)


def test_masked_points_are_never_taken_unmasked():
    # A masked fill value far off the record: analysed unmasked, it would
    # dominate the variance.
    x = np.ma.masked_array(np.where(M, VALUES, 1e6), mask=~M)
    with pytest.warns(vespra.VespraWarning, match="masked of 90 points dropped"):
        r = vespra.analyse(DAYS, x, **KW)
    assert r.variance < 10


def test_the_module_reads_no_environment(monkeypatch):
    # The program would stop on these; the module takes seed= and threads=.
    monkeypatch.setenv("VESPRA_SEED", "7")
    monkeypatch.setenv("VESPRA_THREADS", "none")
    r = vespra.analyse(DAYS, VALUES, nsim=4, ofac=1.0, n50=1)
    assert r.idum != -7
    assert "No environment variable is read" in vespra.analyse.__doc__
