# SPDX-License-Identifier: MIT
"""The spectrum of a record over an ensemble of age models.

Each member (the values on one age model) is analysed by :func:`_member_task`,
a top-level function that an executor can pickle and run anywhere; the
ensemble's summary is formed from the members' columns by the compiled part,
so that it is the one the program writes with ``fnages``.
"""

from __future__ import annotations

import collections
import os
import time
import warnings

import numpy as np

from . import _core
from . import Result, VespraWarning, WINDOWS, _DEFAULTS, _seed_threads, _settings_args, _spread

#: The quantiles of Gxx_corr the ensemble reports, and the levels it compares with.
QUANTILES = tuple(_core.age_quantiles)
LEVELS = tuple(_core.age_levels)

AgePeak = collections.namedtuple(
    "AgePeak", ["frequency", "gxx_corr", "period", "period_low", "period_high", "fraction_passing"])
AgePeak.__doc__ = """One peak of the ensemble's median spectrum.

A run of frequencies (0 excluded) where the median Gxx_corr exceeds the
median 95 % chi-square level, located at its largest median Gxx_corr.

Attributes
----------
frequency : float
gxx_corr : float
    The median Gxx_corr there.
period, period_low, period_high : float
    The median and the 2.5 and 97.5 % quantiles over the members of the
    period of each member's largest Gxx_corr within one bandwidth.
fraction_passing : dict
    Per level name, the share of members with a Gxx_corr above their level
    within one bandwidth of the peak.
"""


def _member_levels(result):
    # Each member's level arrays by the ensemble's level names: the column of
    # that name, or the critical level as the program forms it (in single
    # precision). A level a member lacks is left out.
    out = {}
    for name in LEVELS:
        if name == "critical":
            out[name] = np.float32(result.gred_th) * np.float32(result.critical_factor)
        elif name == "familywise_95":
            # As the program forms it: the factor times Gred_th in double
            # precision, stored in single.
            factors = result.familywise_factors
            if factors is not None and not np.isnan(factors[0.95]):
                out[name] = (result.gred_th.astype(np.float64) * factors[0.95]).astype(np.float32)
        else:
            values = getattr(result, name, None)
            if values is not None:
                out[name] = values
    return out


def _member_task(ages, x, k, seed, settings, grid_span, threads):
    """Analyses member k: the values x on the ages of one model, with the
    seed of member k of the ensemble seed, on the grid of a series of as many
    points over grid_span. Returns (Result, warning texts)."""
    start = time.monotonic()
    try:
        native, fields, notes = _core.analyse(np.ascontiguousarray(ages, dtype=np.float64), x,
                                              seed=_core.member_seed(seed, k), threads=threads, progress=None,
                                              grid_span=grid_span, **settings)
    except ValueError as e:
        raise ValueError(f"age model {k + 1}: {e}") from None
    fields["elapsed"] = int(time.monotonic() - start)
    fields["file"] = ""
    return Result._make(fields, native), notes


class AgeEnsemble:
    """The result of :func:`analyse_ages`.

    Attributes
    ----------
    freq : numpy.ndarray
        The shared frequency grid.
    k, n : int
        Age models and samples.
    levels : tuple of str
        The levels every member has: ``"chi2_90"``, ``"chi2_95"``,
        ``"chi2_99"``, ``"mc_95"`` and ``"mc_99"`` with ``mctest``,
        ``"critical"``.
    seed : int
        The ensemble's seed; member k ran with ``seed_k`` (its ``idum`` is
        ``-seed_k``).
    idum : tuple of int
        Each member's idum.
    grid_member : int
        The member (0-based) whose grid all share: the median span.
    bandwidth : float
        The 6-dB bandwidth on that grid.
    file, ages_file : str
        What :meth:`write` names as the data and age files ("" by default).
    """

    def __init__(self, *args, **kwargs):
        raise TypeError("vespra.AgeEnsemble is made by vespra.analyse_ages")

    @classmethod
    def _make(cls, native, fields, members, settings, grid_member, n):
        self = object.__new__(cls)
        self._native = native
        self._members = members
        self.freq = fields["freq"]
        self.freq.setflags(write=False)
        self.levels = tuple(fields["levels"])
        self._quantiles = {q: a for q, a in zip(QUANTILES, fields["quantiles"])}
        self._median = dict(zip(self.levels, fields["median"]))
        self._share = dict(zip(self.levels, fields["share"]))
        for a in list(self._quantiles.values()) + list(self._median.values()) + list(self._share.values()):
            a.setflags(write=False)
        self._peaks = [AgePeak(f, g, p, lo, hi, dict(zip(self.levels, passing)))
                       for f, g, p, lo, hi, passing in fields["peaks"]]
        self.bandwidth = fields["bandwidth"]
        self._columns = tuple(fields["columns"])
        self.k = len(members)
        self.n = n
        self.seed = settings["seed"]
        self.idum = tuple(m.idum for m in members)
        self.grid_member = grid_member
        self.settings = dict(settings)
        self.file = ""
        self.ages_file = ""
        self.elapsed = None
        return self

    def __len__(self):
        return len(self.freq)

    def _level(self, level):
        if level not in self.levels:
            known = ", ".join(self.levels)
            if level in LEVELS:
                raise ValueError(f"level {level!r} is not in this ensemble (it has {known}); the Monte-Carlo levels"
                                 " need mctest=True")
            raise ValueError(f"level must be one of {known}, not {level!r}")
        return level

    def gxx_corr_quantile(self, q):
        """The q-quantile (0 <= q <= 1) of Gxx_corr over the members at each
        frequency, interpolated linearly between order statistics (numpy's
        default). The reported quantiles (0.025, 0.25, 0.5, 0.75, 0.975) are
        those of the result file; any other is formed from the members."""
        q = float(q)
        if not 0.0 <= q <= 1.0:
            raise ValueError(f"q = {q} (must be from 0 to 1)")
        if q in self._quantiles:
            return self._quantiles[q]
        return np.quantile(np.array([m.gxx_corr for m in self._members]), q, axis=0)

    def median_level(self, level):
        """The median of a level over the members at each frequency."""
        return self._median[self._level(level)]

    def fraction_above(self, level):
        """The share of members whose Gxx_corr exceeds their own level, per frequency."""
        return self._share[self._level(level)]

    def member(self, k):
        """The full :class:`Result` of member k (0-based); its idum is its own seed's."""
        return self._members[k]

    def peaks(self):
        """The peaks of the median spectrum, in frequency order (list of :class:`AgePeak`)."""
        return list(self._peaks)

    def columns(self):
        """The columns of the result file's rows, in order."""
        return self._columns

    def _table(self):
        values = ([self.freq] + [self._quantiles[q] for q in QUANTILES] + [self._median[l] for l in self.levels]
                  + [self._share[l] for l in self.levels])
        return dict(zip(self._columns, values))

    def to_pandas(self):
        """The rows of the result file as a pandas DataFrame (columns as the
        file's title line names them); ``attrs`` holds K, N, the seed, the
        idums and the settings."""
        import pandas as pd

        df = pd.DataFrame(self._table())
        df.attrs.update(self._header())
        return df

    def to_xarray(self):
        """An xarray Dataset over ``freq``: ``gxx_corr`` by ``quantile``, and
        ``median_level`` and ``fraction_above`` by ``level``."""
        import xarray as xr

        return xr.Dataset(
            {"gxx_corr": (("quantile", "freq"), np.array([self._quantiles[q] for q in QUANTILES])),
             "median_level": (("level", "freq"), np.array([self._median[l] for l in self.levels])),
             "fraction_above": (("level", "freq"), np.array([self._share[l] for l in self.levels]))},
            coords={"freq": self.freq, "quantile": list(QUANTILES), "level": list(self.levels)},
            attrs=self._header())

    def _header(self):
        header = dict(self.settings)
        header.update(k=self.k, n=self.n, seed=self.seed, idum=self.idum, grid_member=self.grid_member,
                      bandwidth=self.bandwidth)
        return header

    def write(self, path):
        """Writes the ensemble's result file, the layout the program writes
        with ``fnages`` (whole or not at all)."""
        _core.write_ages(self._native, os.fspath(path), self.file, self.ages_file, self.elapsed or 0)

    def __repr__(self):
        return (f"<vespra.AgeEnsemble K={self.k} N={self.n} seed={self.seed} {len(self.freq)} frequencies"
                f" levels={', '.join(self.levels)} peaks={len(self._peaks)}>")


def _models(ages, n):
    try:
        a = np.asarray(ages, dtype=np.float64)
    except (TypeError, ValueError) as e:
        raise TypeError(f"ages must be a 2-D array of numbers: {e}") from None
    if a.ndim == 1:
        a = a[np.newaxis, :]
    if a.ndim != 2:
        raise ValueError(f"ages must be 2-D (K models x N samples), not of shape {a.shape}")
    # Rows are models unless only the columns fit the values.
    if a.shape[1] != n and a.shape[0] == n:
        a = a.T
    return np.ascontiguousarray(a)


def analyse_ages(ages, x, *, nsim, ofac, n50, hifac=_DEFAULTS["hifac"], window=WINDOWS[_DEFAULTS["iwin"]],
                 mctest=_DEFAULTS["mctest"], rhopre=None, tol=0.0, seed=None, threads=None, executor=None):
    """The analysis of one value series over K age models.

    Each member (the values on the ages of one model) is analysed as
    :func:`vespra.analyse` analyses a record, with its own persistence time,
    red noise and levels, all on the frequency grid of the member of median
    span (the spans sorted, ties by model, the one at index (K-1)/2). Member
    k runs with the seed ``seed_k = 1 + (splitmix64(seed * 2**32 + k) mod
    (2**31 - 2))``, so the ensemble does not depend on where its members run.

    Parameters
    ----------
    ages : array_like
        K x N ages (a row per model), or N x K (a column per model, as the
        age file of the program); each model ascends.
    x : array_like
        The N values.
    nsim, ofac, n50, hifac, window, mctest, rhopre, threads
        As for :func:`vespra.analyse`, for every member.
    seed : int, optional
        The ensemble's seed; None takes one at random.
    executor : optional
        Runs the members: anything with ``submit(fn, *args)`` whose futures
        have ``result()`` (``concurrent.futures``), or a dask Client
        (``submit`` and ``gather``). None runs them one after the other here.

    Returns
    -------
    AgeEnsemble

    Raises
    ------
    ValueError
        For settings the program refuses, or an ensemble that cannot be
        analysed, naming the model and the row ("Error - age model 2 of the
        series descends at row 7 (...)").
    """
    from . import _series

    x = _series("x", x)
    models = _models(ages, len(x))
    settings = _settings_args(nsim, ofac, n50, hifac, window, mctest, rhopre, tol)
    seed, threads = _seed_threads(seed, threads)
    if seed is None:
        seed = int.from_bytes(os.urandom(4), "little") % _core.max_seed + 1
    grid_member, grid_span = _core.ages_plan(models, len(x), "the series")
    start = time.monotonic()
    # The members go as analyse_many's records go: the same spreading over
    # an executor, each task's threads bounded where it runs.
    done = _spread(executor, _member_task, [(models[k], x, k, seed, settings, grid_span) for k in range(len(models))],
                   threads)
    members = [r for r, _ in done]
    for k, (_, notes) in enumerate(done):
        for note in notes:
            warnings.warn(f"age model {k + 1}: {note}", VespraWarning, stacklevel=2)

    per = [_member_levels(m) for m in members]
    levels = [name for name in LEVELS if all(name in p for p in per)]
    first = members[0]
    summary = dict(nsim=first.nsim, ofac=first.ofac, hifac=first.hifac, n50=first.n50, iwin=first.iwin,
                   mctest=first.mctest, rhopre=float(settings["rhopre"]), seed=seed)
    native, fields = _core.summarise_ages(
        first.freq, np.array([m.gxx_corr for m in members]), levels,
        [np.array([p[name] for p in per], dtype=np.float64) for name in levels], summary,
        [m.idum for m in members], grid_member, grid_span, len(x))
    ensemble = AgeEnsemble._make(native, fields, members, summary, grid_member, len(x))
    ensemble.elapsed = int(time.monotonic() - start)
    return ensemble
