# SPDX-License-Identifier: MIT
"""Spectra of unevenly spaced time series, tested against red noise.

``vespra.analyse(t, x, nsim=..., ofac=..., n50=...)`` runs the analysis of
the program ``vespra`` on arrays and returns a :class:`Result`;
``vespra.read(path)`` reads a result file that the program (or
:meth:`Result.write`) wrote into the same kind of object.

The numbers are those of the program, bit for bit: with the same seed,
``vespra.analyse(..., seed=s).write(path)`` writes the file that
``VESPRA_SEED=s vespra run.cfg`` writes for the same data.
"""

from __future__ import annotations

import collections
import collections.abc
import hashlib
import math
import numbers
import operator
import os
import secrets
import sys
import time
import warnings

import numpy as np

from . import _core

#: The version of the module, the program's.
__version__ = _core.version

__all__ = ["analyse", "analyse_many", "analyse_ages", "read", "Result", "Peak", "RunsTestCalibrated", "AgeEnsemble",
           "AgePeak", "VespraWarning", "ResultFormatError", "COLUMNS",
           "WINDOWS", "TIME_UNITS"]

#: A file that is not a result file, as :func:`read` refuses it (a ValueError).
ResultFormatError = _core.ResultFormatError

#: The names of the result's columns, in the order of the result file.
COLUMNS = tuple(_core.names)

#: The spectral windows by number, as ``iwin`` of the configuration file.
WINDOWS = tuple(_core.windows)

#: The units ``time_unit`` names for times given as ``datetime64`` or
#: ``timedelta64`` (a ``DatetimeIndex``, an xarray time coordinate): the
#: length of each in seconds. A year is the Julian year of 365.25 days.
TIME_UNITS = {"s": 1.0, "min": 60.0, "h": 3600.0, "D": 86400.0, "yr": 365.25 * 86400.0,
              "kyr": 365.25 * 86400.0e3}

# The program's values of the settings a configuration may leave out.
_DEFAULTS = dict(_core.defaults)

# The columns of a result without the Monte-Carlo levels come first; the
# false-alarm levels are the columns the statistics add.
_MC = COLUMNS[_core.chi2_columns:]
_LEVELS = tuple(_core.level_columns)

Peak = collections.namedtuple(
    "Peak",
    ["frequency", "period", "gxx_corr", "ratio_95_chi2", "ratio_99_chi2", "ratio_95_mc", "ratio_99_mc",
     "passes_critical", "familywise_p", "leakage_of"],
    defaults=(None, None))
Peak.__doc__ = """One peak of the bias-corrected spectrum, as ``vespra-plot --peaks`` lists it.

Attributes
----------
frequency : float
    The frequency of the peak's largest ``gxx_corr`` within its run above the
    level (the ratios below are taken there).
period : float
    ``1 / frequency``.
gxx_corr : float
    The bias-corrected spectrum there.
ratio_95_chi2, ratio_99_chi2 : float
    ``gxx_corr`` divided by the 95 % and 99 % chi-square levels.
ratio_95_mc, ratio_99_mc : float or None
    The same for the Monte-Carlo levels (None without ``mctest``).
passes_critical : bool
    Whether ``gxx_corr`` lies above the critical level for a search of the
    whole spectrum (``gred_th`` times ``critical_factor``).
familywise_p : float or None
    The family-wise p-value of a search of the whole spectrum against this
    red noise: (1 + the surrogates whose largest ratio to ``gred_avg`` over
    the judged frequencies is >= this peak's ``gxx_corr / gred_th``) /
    (nsim + 1). None without ``mctest`` or for a result read from a file.
leakage_of : float or None
    The period of a stronger peak whose least-squares sinusoid, analysed
    alone, reaches at least half of ``gxx_corr``'s uncorrected spectrum here
    (possible leakage of that peak); None when no stronger peak does or the
    check was not made.
"""

RunsTestCalibrated = collections.namedtuple(
    "RunsTestCalibrated", ["statistic", "p_value", "rejected", "n_above", "n_below", "z", "exact", "valid"])
RunsTestCalibrated.__doc__ = """The Wald-Wolfowitz runs test of the signs of ``gxx_corr - gred_th``
over the judged frequencies (``Result.excluded`` false), conditional on the
counts above (``n_above``, a difference >= 0) and below (``n_below``).

Attributes
----------
statistic : int
    The number of runs.
p_value : float
    Two-sided: ``2 min(P(R <= statistic), P(R >= statistic))``, at most 1;
    from the exact distribution for up to 200 judged frequencies
    (``exact``), else from its normal approximation.
rejected : bool
    ``p_value < 0.05``: the spectrum does not cross the red-noise model as
    often as chance does.
z : float
    The standardised number of runs.
valid : bool
    Whether the test holds at these settings: it takes the signs at
    neighbouring frequencies as independent, which they are only for the
    rectangular window, ofac 1 and n50 1 (as ``Result.runs_test_valid``);
    oversampling and tapering join neighbours, and the test then rejects
    nearly always (see ``scripts/calibrate.py --table``).
"""


class Result:
    """The result of one analysis: the columns of the result file as numpy
    arrays and the quantities of its header as attributes.

    Made by :func:`analyse` or :func:`read`, never directly. A result is
    read-only (setting an attribute raises AttributeError); it pickles and
    copies whole, so that it travels to and from worker processes, and the
    copy writes the same file.

    Attributes
    ----------
    freq, gxx, gxx_corr, gred_th, gred_avg, corrfac : numpy.ndarray
        Frequency, data spectrum, bias-corrected data spectrum, theoretical
        red-noise spectrum, average surrogate spectrum and correction
        factor, one value per frequency from 0 up to ``hifac`` times the
        mean Nyquist frequency (float64 arrays, read-only: of an analysis,
        the program's single-precision values exactly; read from a file,
        the six digits it prints).
    chi2_80, chi2_90, chi2_95, chi2_99 : numpy.ndarray
        Chi-square false-alarm levels.
    mc_80, mc_90, mc_95, mc_99 : numpy.ndarray or None
        Monte-Carlo false-alarm levels (None without ``mctest``).
    file : str
        The data file the header names (for an analysis of arrays the
        ``name`` given to :func:`analyse`, else "").
    nsim, ofac, hifac, n50, iwin, window, mctest, rhopre
        The settings (``window`` is the name of window ``iwin``; ``rhopre``
        is None unless a lag-1 autocorrelation was prescribed).
    idum : int
        The starting value of the random stream (``-seed``).
    variance : float
        Data variance, from the data spectrum.
    avg_dt : float
        Mean sampling interval.
    rho, tau : float
        The red-noise model: lag-1 autocorrelation at ``avg_dt`` and
        persistence time. ``rho`` is the prescribed value when
        ``rho_prescribed``.
    rho_prescribed : bool
        Whether ``rho`` was prescribed (``rhopre``) rather than estimated.
    dof : float
        Equivalent degrees of freedom of the segment-averaged spectrum.
    bandwidth : float
        6-dB bandwidth.
    critical_level : float
        The false-alarm level, in percent, for a search of the whole
        spectrum; ``critical_factor`` times ``gred_th`` is that level.
    critical_factor : float
    runs_test_valid : bool
        Whether the runs test's preconditions hold (``iwin = 0``,
        ``ofac = 1``, ``n50 = 1``); only then are ``r_test``, ``rcritlo``
        and ``rcrithi`` given (else None). The spectra are taken as equal
        when ``rcritlo <= r_test <= rcrithi``.
    r_test, rcritlo, rcrithi : int or None
    elapsed : int or None
        Whole seconds the analysis took, as the header reports them.
    """

    def __init__(self, *args, **kwargs):
        raise TypeError("vespra.Result is made by vespra.analyse or vespra.read")

    @classmethod
    def _make(cls, fields, native):
        columns = fields.pop("columns")
        state = {name: columns.get(name) for name in COLUMNS}
        state.update(fields)
        iwin = state["iwin"]
        state["window"] = WINDOWS[iwin] if 0 <= iwin < len(WINDOWS) else None
        state["_native"] = native
        return _restore(cls, state)

    # Results are values: what they state is the analysis' (or the file's),
    # and write() writes the report they were made from, so nothing may be
    # changed after the fact.
    def __setattr__(self, name, value):
        raise AttributeError(f"vespra.Result is read-only: {name} cannot be set; analyse again for other settings,"
                             " and name the series with vespra.analyse(..., name=...) for its file line")

    def __delattr__(self, name):
        raise AttributeError(f"vespra.Result is read-only: {name} cannot be deleted")

    # A result pickles (and copies) as its whole state: every attribute,
    # whatever they are, and the report write() writes.
    def __reduce__(self):
        return _restore, (type(self), dict(vars(self)))

    @property
    def columns(self):
        """The names of the columns this result holds, in file order."""
        return COLUMNS if self.mctest else COLUMNS[:_core.chi2_columns]

    def __len__(self):
        return len(self.freq)

    def _frame(self):
        # The columns beside freq, and the period 1 / freq (infinite at 0).
        with np.errstate(divide="ignore"):
            period = 1.0 / self.freq
        data = {name: getattr(self, name) for name in self.columns if name != "freq"}
        data["period"] = period
        return data

    def to_pandas(self):
        """The columns as a pandas DataFrame indexed by frequency.

        Returns
        -------
        pandas.DataFrame
            Indexed by ``freq``; one column per other result column (named
            as the attributes, such as ``gxx_corr``) and ``period``
            (``1 / freq``, infinite at frequency 0); ``attrs`` holds the
            header's quantities.
        """
        import pandas as pd

        df = pd.DataFrame(self._frame(), index=pd.Index(self.freq, name="freq"))
        df.attrs.update(self._header())
        return df

    def to_xarray(self):
        """The columns as an xarray Dataset over the frequency.

        Returns
        -------
        xarray.Dataset
            One variable per result column and ``period`` over the
            dimension ``freq`` (its coordinate the frequencies); ``attrs``
            holds the header's quantities (None and booleans as text and
            0/1, as netCDF files take them).

        Raises
        ------
        ImportError
            When xarray is not installed.
        """
        try:
            import xarray as xr
        except ImportError as e:
            raise ImportError("Result.to_xarray needs xarray: pip install xarray"
                              " (Debian: apt install python3-xarray)") from e
        attrs = {}
        for k, v in self._header().items():
            attrs[k] = "none" if v is None else int(v) if isinstance(v, (bool, np.bool_)) else v
        return xr.Dataset({k: ("freq", v) for k, v in self._frame().items()}, coords={"freq": self.freq},
                          attrs=attrs)

    def _header(self):
        # The header's quantities in the order the report gives them, the
        # window's name beside its number.
        names = [k for k in vars(self) if not k.startswith("_") and k not in COLUMNS and k != "window"]
        names.insert(names.index("iwin") + 1, "window")
        return {name: getattr(self, name) for name in names}

    @property
    def excluded(self):
        """A boolean array over ``freq``: the rows not judged like the others,
        never a peak: frequency 0 and, for an evenly spaced record (all
        spacings equal within single-precision rounding), the row within
        half a grid step of ``1 / (2 dt)``. A result read from a file knows
        only frequency 0."""
        a = self._excluded.copy()
        a.setflags(write=False)
        return a

    @property
    def runs_test_calibrated(self):
        """The calibrated runs test (:class:`RunsTestCalibrated`), or None for a
        result read from a file."""
        rc = self._runs_calibrated
        return None if rc is None else RunsTestCalibrated(**rc)

    @property
    def familywise_factors(self):
        """The family-wise factors at 90, 95 and 99 % as a dict (a level the
        ensemble cannot resolve, such as 99 % with fewer than 100 surrogates,
        as NaN), or None without ``mctest`` (and for a result read from a
        file)."""
        if self._familywise is None:
            return None
        return {q: _core.familywise_factor(self._familywise, q) for q in (0.90, 0.95, 0.99)}

    def _require_familywise(self):
        if self._familywise is None:
            raise ValueError("the family-wise level needs the Monte-Carlo ensemble of an analysis with mctest=True")

    def familywise_factor(self, p):
        """The family-wise factor at level ``p`` (such as 0.95): the value at
        rank ``floor(nsim p)`` of the surrogates' largest ratios to
        ``gred_avg`` over the judged frequencies, in ascending order.

        Raises ValueError without ``mctest`` or when ``p`` is not resolved by
        the ensemble (it needs ``nsim p >= 1`` and ``nsim (1 - p) >= 1``)."""
        self._require_familywise()
        factor = _core.familywise_factor(self._familywise, float(p))
        if math.isnan(factor):
            n = len(self._familywise)
            raise ValueError(f"p = {float(p)!r} is not resolved by {n} surrogates (needs 1/nsim <= p <= 1 - 1/nsim)")
        return factor

    def familywise_level(self, p=0.95):
        """The family-wise level at ``p``: ``gred_th`` times
        :meth:`familywise_factor`. Red noise alone passes it anywhere in the
        judged spectrum in a share ``1 - p`` of surrogate spectra (up to the
        ensemble's resolution)."""
        return self.gred_th * self.familywise_factor(p)

    def familywise_p(self, ratio):
        """The family-wise p-value of a ratio ``gxx_corr / gred_th``: (1 + the
        surrogates whose largest ratio is >= it) / (nsim + 1)."""
        self._require_familywise()
        return _core.familywise_p(self._familywise, float(ratio))

    @property
    def spectral_window(self):
        """The spectral window of the sampling on the frequency grid:
        ``W(f) = |sum_j exp(-2 pi i f t_j)|**2 / N**2`` over the N times
        analysed (after duplicate averaging), 1 at frequency 0. A peak of W
        away from 0 is a frequency at which the sampling alone repeats a
        cycle: a sinusoid at f0 shows side lobes at f0 +- that frequency.
        Formed on demand in O(N * len(freq)); None for a result read from a
        file, which has no times."""
        if self._times is None:
            return None
        t = np.asarray(self._times, dtype=float)
        w = np.empty(len(self.freq))
        step = max(1, 4_000_000 // max(len(t), 1))
        for lo in range(0, len(self.freq), step):
            f = self.freq[lo:lo + step, None]
            phase = 2.0 * np.pi * f * t[None, :]
            w[lo:lo + step] = (np.cos(phase).sum(axis=1) ** 2 + np.sin(phase).sum(axis=1) ** 2) / len(t) ** 2
        w.setflags(write=False)
        return w

    def critical(self):
        """The critical level at each frequency: ``gred_th * critical_factor``."""
        return self.gred_th * self.critical_factor

    def peaks(self, level="chi2_95"):
        """The peaks of ``gxx_corr`` above a false-alarm level.

        Consecutive frequencies at which ``gxx_corr`` lies above the level
        form one peak, given at its largest ``gxx_corr`` there (the ratios are
        taken at that row); the rows of :attr:`excluded` (frequency 0, the
        Nyquist row of an evenly spaced record) are never a peak. With the default level these are the peaks
        ``vespra-plot --peaks`` lists.

        Parameters
        ----------
        level : str
            A level column (``"chi2_80"`` ... ``"chi2_99"``, ``"mc_80"`` ...
            ``"mc_99"`` with ``mctest``) or ``"critical"``.

        Returns
        -------
        list of Peak
            In frequency order.
        """
        if level == "critical":
            values = self.critical()
        elif level in _LEVELS and level in self.columns:
            values = getattr(self, level)
        elif level in _MC:
            raise ValueError(f"level {level!r} needs the Monte-Carlo levels, which need mctest=True")
        else:
            raise ValueError(f"level must be one of {', '.join(_LEVELS)} or 'critical', not {level!r}")
        crit = self.critical()
        leakage = getattr(self, "_leakage", None) or {}
        peaks = []
        for k in _core.peak_rows(self.freq, self.gxx_corr, values, self._excluded):
            g = float(self.gxx_corr[k])
            f = float(self.freq[k])
            mc = (g / float(self.mc_95[k]), g / float(self.mc_99[k])) if self.mctest else (None, None)
            fwp = self.familywise_p(g / float(self.gred_th[k])) if self._familywise is not None else None
            peaks.append(Peak(f, 1.0 / f, g, g / float(self.chi2_95[k]), g / float(self.chi2_99[k]), *mc,
                              bool(g > crit[k]), fwp, leakage.get(k)))
        return peaks

    def write(self, path):
        """Writes the result file the program writes for this analysis.

        The file appears whole or not at all (a temporary beside it is
        renamed); an existing file is replaced, a symlink is followed. A
        result read from a file writes that file again (its numbers as
        printed).

        Parameters
        ----------
        path : str or os.PathLike

        Raises
        ------
        OSError
            When the file cannot be written; ``errno`` and ``filename`` say
            why and which.
        ValueError
            When the result holds a value that is not a finite number.
        """
        _core.write(self._native, os.fsdecode(os.fspath(path)), self.file, self.elapsed or 0)

    def __repr__(self):
        rho = f"rho={self.rho:.6g}" + (" (prescribed)" if self.rho_prescribed else "")
        if self.runs_test_valid:
            verdict = "equal" if self.rcritlo <= self.r_test <= self.rcrithi else "not equal"
            runs = f"runs test r_test={self.r_test} in {self.rcritlo}..{self.rcrithi}: spectra {verdict}"
        else:
            runs = "runs test not valid (needs iwin=0, ofac=1, n50=1)"
        source = f" file={self.file!r}" if self.file else ""
        return (f"<vespra.Result{source} nsim={self.nsim} ofac={self.ofac:g} hifac={self.hifac:g} n50={self.n50}"
                f" window={self.window!r} mctest={self.mctest} rhopre={self.rhopre!r} idum={self.idum}\n"
                f" {len(self.freq)} frequencies {self.freq[0]:g} .. {self.freq[-1]:g},"
                f" variance={self.variance:.6g} avg_dt={self.avg_dt:.6g} tau={self.tau:.6g} {rho}\n"
                f" dof={self.dof:.6g} bandwidth={self.bandwidth:.6g}"
                f" critical level {self.critical_level:g} % (factor {self.critical_factor:.6g}); {runs}>")


def _restore(cls, state):
    self = object.__new__(cls)
    for value in state.values():
        if isinstance(value, np.ndarray) and value.flags.writeable:
            value.setflags(write=False)
    self.__dict__.update(state)
    return self


class VespraWarning(UserWarning):
    """What the program would note in its log: averaged duplicate times, a
    persistence time forced to zero, a correction factor of zero."""


def _is_pandas(a):
    return type(a).__module__.split(".")[0] == "pandas"


def _is_dataarray(a):
    return type(a).__name__ == "DataArray" and type(a).__module__.split(".")[0] == "xarray"


def _numpy(name, a):
    """The array of `a` and its mask (None when nothing is masked): a numpy
    masked array keeps its mask; a pandas nullable array (Float64, Int64)
    is refused where it holds NA; a time-zone-aware time is taken in UTC."""
    if np.ma.isMaskedArray(a):
        mask = np.ma.getmaskarray(a)
        return np.asarray(np.ma.getdata(a)), (mask if mask.any() else None)
    if _is_dataarray(a):
        a = a.variable.values
    elif _is_pandas(a):
        tz = getattr(a.dtype, "tz", None)
        if tz is not None:
            a = (a.dt if hasattr(a, "dt") else a).tz_convert("UTC").tz_localize(None)
        if not isinstance(a.dtype, np.dtype):  # an extension dtype: Float64, Int64, ...
            import pandas as pd

            na = np.asarray(pd.isna(a))
            if na.any():
                at = np.flatnonzero(na)
                more = f" (and {len(at) - 1} more)" if len(at) > 1 else ""
                raise ValueError(f"{name} holds NA at index {at[0]}{more}: drop those records or fill them"
                                 " (dropna(), fillna()) before the analysis")
            try:
                return a.to_numpy(dtype=np.float64), None
            except (TypeError, ValueError) as e:
                raise TypeError(f"{name} must be a 1-D array of real numbers, not of {a.dtype}: {e}") from None
        a = a.to_numpy()
    try:
        return np.asarray(a), None
    except Exception as e:  # an object numpy cannot make an array of
        raise TypeError(f"{name} must be a 1-D array of numbers: {e}") from None


def _one_dimensional(name, arr):
    if arr.ndim != 1:
        raise ValueError(f"{name} must be 1-D, not of shape {arr.shape}")


def _check_reals(name, arr):
    if arr.dtype.kind not in "iuf" and not (arr.dtype.kind == "O" and arr.size == 0):
        hint = "; convert it with numpy.asarray(..., dtype=float)" if arr.dtype.kind == "O" else ""
        raise TypeError(f"{name} must be a 1-D array of real numbers, not of {arr.dtype}{hint}")


def _reals(name, arr):
    _check_reals(name, arr)
    return np.ascontiguousarray(arr, dtype=np.float64)


def _series(name, a):
    """A plain 1-D array of reals as float64; a masked point is refused."""
    arr, mask = _numpy(name, a)
    if mask is not None:
        raise ValueError(f"{name} has masked points, the first at index {int(np.flatnonzero(mask)[0])}:"
                         " give the values of every record")
    _one_dimensional(name, arr)
    return _reals(name, arr)


# Seconds per unit of numpy's datetime64 and timedelta64, as a fraction:
# times are converted with one multiplication by a whole number and one
# division (both exact but for the one rounding of the quotient, for counts
# below 2**53).
_NUMPY_UNIT_SECONDS = {"W": (604800, 1), "D": (86400, 1), "h": (3600, 1), "m": (60, 1), "s": (1, 1),
                       "ms": (1, 10**3), "us": (1, 10**6), "ns": (1, 10**9), "ps": (1, 10**12), "fs": (1, 10**15),
                       "as": (1, 10**18)}


def _times(arr, time_unit):
    """Times as numbers: datetimes in `time_unit`, measured from the first."""
    if arr.dtype.kind not in "mM":
        if time_unit is not None:
            raise ValueError(f"time_unit={time_unit!r} is for times given as datetime64 or timedelta64; numbers"
                             " are taken in their own unit (leave time_unit out)")
        return _reals("t", arr)
    if time_unit is None:
        raise ValueError(f"t holds times as {arr.dtype}: give time_unit= ({', '.join(map(repr, TIME_UNITS))}) to"
                         " measure them, from the first time, in that unit; the frequencies are then in cycles per"
                         " that unit")
    if time_unit not in TIME_UNITS:
        raise ValueError(f"time_unit = {time_unit!r} (must be one of {', '.join(map(repr, TIME_UNITS))})")
    nat = np.isnat(arr)
    if nat.any():
        raise ValueError(f"t is NaT (not a time) at index {np.flatnonzero(nat)[0]}: drop those records first")
    unit, count = np.datetime_data(arr.dtype)
    if unit in ("Y", "M"):  # calendar units: their length varies
        if arr.dtype.kind == "m":
            raise ValueError(f"t holds times as {arr.dtype}, which have no fixed length: give them in days or"
                             " finer")
        arr = arr.astype("datetime64[D]")
        unit, count = "D", 1
    if len(arr) == 0:
        return np.zeros(0)
    num, den = _NUMPY_UNIT_SECONDS[unit]
    steps = (arr - arr[0]).astype(np.int64).astype(np.float64)
    return steps * float(count * num) / (float(den) * TIME_UNITS[time_unit])


def _record(t, x, time_unit):
    """The record's times and values as float64 arrays, the notes of what
    was dropped, and the indices of the points kept (None when all are)."""
    if x is None:
        if _is_dataarray(t):
            if t.ndim != 1:
                raise ValueError(f"a DataArray analysed alone must be 1-D, not of dimensions {t.dims}")
            dim = t.dims[0]
            if dim not in t.coords:
                raise ValueError(f"the DataArray has no coordinate {dim!r} for its times: assign one"
                                 f" (da.assign_coords({dim}=times)) or give analyse(times, da)")
            t, x = t.coords[dim], t
        elif _is_pandas(t) and hasattr(t, "index") and getattr(t, "ndim", 0) == 1:
            t, x = t.index, t
        else:
            raise TypeError("x is missing: give analyse(t, x) with times and values, or a pandas Series or a 1-D"
                            " xarray DataArray that carries its times")
    tv, tmask = _numpy("t", t)
    xv, xmask = _numpy("x", x)
    if tv.dtype.kind not in "mM":
        _check_reals("t", tv)
    _check_reals("x", xv)
    _one_dimensional("t", tv)
    _one_dimensional("x", xv)
    if len(tv) != len(xv):
        raise ValueError(f"t and x differ in length ({len(tv)} and {len(xv)})")
    notes = []
    kept = None
    if tmask is not None or xmask is not None:
        masked = np.zeros(len(tv), bool)
        for m in (tmask, xmask):
            if m is not None:
                masked |= m
        at = np.flatnonzero(masked)
        notes.append(f"{len(at)} masked of {len(tv)} points dropped (the first at index {at[0]})")
        kept = np.flatnonzero(~masked)
        tv, xv = tv[kept], xv[kept]
    return _times(tv, time_unit), _reals("x", xv), notes, kept


def _whole(name, v, low=-2**31, high=2**31 - 1):
    # The program reads these settings as 32-bit integers; the settings
    # check judges the values within that range.
    if isinstance(v, bool) or not isinstance(v, numbers.Integral):
        raise TypeError(f"{name} must be a whole number (int), not {type(v).__name__}")
    v = operator.index(v)
    if not low <= v <= high:
        raise ValueError(f"{name} = {v} (beyond the range of a 32-bit whole number)")
    return v


def _real(name, v):
    if isinstance(v, bool) or not isinstance(v, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(v).__name__}")
    # The shortest decimal that reads back to the float: rounded once to
    # single precision, as the configuration file's text is.
    return repr(float(v))


def _window(window):
    if isinstance(window, str):
        name = window.strip().lower()
        if name not in WINDOWS:
            raise ValueError(f"window = {window!r} (must be one of {', '.join(WINDOWS)}, or 0 to {len(WINDOWS) - 1})")
        return WINDOWS.index(name)
    if isinstance(window, bool) or not isinstance(window, numbers.Integral):
        raise TypeError(f"window must be a name or a number from 0 to {len(WINDOWS) - 1}, not {type(window).__name__}")
    return _whole("iwin", window)  # the settings check names a number out of range as iwin


def _progress(progress):
    if progress is None or progress is False:
        return None
    if progress is True:
        return _TextBar(sys.stderr)
    if not callable(progress):
        raise TypeError(f"progress must be None, True or a callable (done, total), not {type(progress).__name__}")
    return progress


class _TextBar:
    """A progress bar on a text stream, redrawn in place."""

    def __init__(self, stream, width=40):
        self.stream = stream
        self.width = width

    def __call__(self, done, total):
        filled = self.width * done // total if total else self.width
        self.stream.write(f"\r[{'#' * filled}{'.' * (self.width - filled)}] {done}/{total} surrogates")
        if done == total:
            self.stream.write("\n")
        self.stream.flush()


def analyse(t, x=None, *, nsim, ofac, n50, hifac=_DEFAULTS["hifac"], window=WINDOWS[_DEFAULTS["iwin"]],
            mctest=_DEFAULTS["mctest"], rhopre=None, tol=0.0, seed=None, threads=None, progress=None, time_unit=None,
            name=None):
    """The program's analysis of a time series given as arrays.

    Estimates the segment-averaged, tapered Lomb-Scargle spectrum of the
    unevenly spaced series, fits an AR(1) red-noise model, corrects the
    spectrum's bias with a Monte-Carlo ensemble of AR(1) surrogates drawn on
    the series' own times, and forms the chi-square (and, with ``mctest``,
    Monte-Carlo) false-alarm levels, the critical level and the runs test:
    every number of the program's result file, computed by the same code.

    Nothing is written or printed (unless ``progress`` asks); other Python
    threads run on during the analysis, and Ctrl-C stops it within about a
    second (KeyboardInterrupt). No environment variable is read: the
    program's ``VESPRA_SEED`` and ``VESPRA_THREADS`` are ``seed`` and
    ``threads`` here.

    Parameters
    ----------
    t, x : array_like
        Times and values, 1-D and of equal length: lists, numpy arrays of
        any real type (read-only or strided ones too), pandas Series and
        Index (nullable ``Float64``/``Int64`` ones without NA), xarray
        DataArrays. Times must not decrease; equal times are averaged (a
        :class:`VespraWarning` says how many). They are treated as the data
        file's numbers are: times measured from the first time in double
        precision, then both stored in single precision. The points masked
        in a numpy masked array (``numpy.ma``) are left out, which a
        :class:`VespraWarning` says with their count. Without ``x``, ``t``
        is a pandas Series (its index the times) or a 1-D xarray DataArray
        (its dimension's coordinate the times).
    time_unit : str, optional
        For times given as ``datetime64`` or ``timedelta64`` (a
        ``DatetimeIndex``, an xarray time coordinate; time-zone-aware ones
        in UTC): the unit they are measured in from the first time, one of
        :data:`TIME_UNITS` (``"s"``, ``"min"``, ``"h"``, ``"D"``, ``"yr"``
        of 365.25 days, ``"kyr"``); the frequencies are then cycles per that
        unit. Such times without it are refused, and numbers with it.
    name : str or os.PathLike, optional
        The series' name, which the result file's ``# File =`` line states
        (the program names its data file there, or ``TimeSeries.avg`` when
        it averaged equal times); "" when not given.
    nsim : int
        Number of AR(1) surrogates (1000 or more for publication).
    ofac : float
        Oversampling factor of the frequency grid (4 is usual).
    n50 : int
        Number of 50 %-overlapping segments.
    hifac : float, optional
        Highest frequency as a multiple of the mean Nyquist frequency; the
        program's default (1.0).
    window : str or int, optional
        Spectral window: ``"rectangular"``, ``"welch"``, ``"hanning"``,
        ``"triangular"`` or ``"blackman-harris"``, or its number 0-4 (the
        configuration file's ``iwin``); the program's default, the
        rectangular window (``iwin = 0``).
    mctest : bool, optional
        Also form the Monte-Carlo false-alarm levels (``mc_80`` ... ``mc_99``);
        keeps every surrogate spectrum in memory.
    rhopre : float, optional
        Prescribed lag-1 autocorrelation of the red noise (0 <= rhopre < 1);
        None (or a negative value) estimates the persistence time from the
        data.
    tol : float, optional
        0 (the default): every spectrum by the exact path, as the program
        computes it. From 1e-15 to below 0.1: the data spectrum and the
        surrogates' by non-uniform FFTs in double precision to this relative
        accuracy (1e-9 advised), as the configuration key ``tol``; fast for
        long records. A build without FFTW refuses it.
    seed : int, optional
        Seed of the surrogates, 1 to 2147483646, as ``VESPRA_SEED``: the same
        seed gives the same result, bit for bit. None takes one from the clock.
    threads : int, optional
        Threads of the spectra, 1 to 1024, as ``VESPRA_THREADS`` (the result
        does not depend on it). None uses one for each CPU the process may
        use (``os.sched_getaffinity``; all hardware threads where the system
        does not tell).
    progress : callable or bool, optional
        A callable given ``(done, total)`` surrogates now and then, or True for
        a text bar on standard error.

    Returns
    -------
    Result

    Raises
    ------
    ValueError
        For settings or data the program refuses, with the program's words
        (``"Error in configuration: nsim = 0 (must be at least 1)"``).
    TypeError
        For arguments of the wrong type.
    MemoryError
        When the analysis' memory cannot be had; it names the process'
        address-space or data limit (``RLIMIT_AS``, ``RLIMIT_DATA``) when
        that, rather than the machine's memory, refused.
    KeyboardInterrupt
        On Ctrl-C; nothing is left behind.

    Examples
    --------
    >>> r = vespra.analyse(t, x, nsim=1000, ofac=4.0, n50=3, seed=42)
    >>> r.peaks("chi2_95")
    """
    t, x, dropped, kept = _record(t, x, time_unit)
    args = _settings_args(nsim, ofac, n50, hifac, window, mctest, rhopre, tol)
    seed = _seed("seed", seed)
    threads = _threads(threads)
    name = _name(name)
    for note in dropped:
        warnings.warn(note, VespraWarning, stacklevel=2)
    r, notes = _analyse_arrays(t, x, args, seed, threads, name, kept, _progress(progress))
    for note in notes:
        warnings.warn(note, VespraWarning, stacklevel=2)
    return r


def _settings_args(nsim, ofac, n50, hifac, window, mctest, rhopre, tol=0.0):
    args = dict(nsim=_whole("nsim", nsim), ofac=_real("ofac", ofac), hifac=_real("hifac", hifac),
                n50=_whole("n50", n50), iwin=_window(window))
    if not isinstance(mctest, (bool, np.bool_)):
        raise TypeError(f"mctest must be True or False, not {type(mctest).__name__}")
    args["mctest"] = bool(mctest)
    args["rhopre"] = _real("rhopre", _DEFAULTS["rhopre"] if rhopre is None else rhopre)
    args["tol"] = _real("tol", tol)
    return args


def _seed_threads(seed, threads):
    return _seed("seed", seed), _threads(threads)


def _seed(what, seed):
    if seed is None:
        return None
    seed = _whole(what, seed)
    if not 1 <= seed <= _core.max_seed:
        raise ValueError(f"{what} = {seed} (must be a whole number from 1 to {_core.max_seed}, as VESPRA_SEED)")
    return seed


def _threads(threads):
    if threads is None:
        return None
    threads = _whole("threads", threads)
    if not 1 <= threads <= _core.max_threads:
        raise ValueError(f"threads = {threads} (must be a whole number from 1 to {_core.max_threads},"
                         " as VESPRA_THREADS)")
    return threads


def _name(name):
    if name is None:
        return ""
    name = os.fspath(name)
    name = os.fsdecode(name) if isinstance(name, bytes) else name
    if not isinstance(name, str):
        raise TypeError(f"name must be a str or os.PathLike, not {type(name).__name__}")
    if "\n" in name or "\r" in name:
        raise ValueError(f"name = {name!r} (the file line cannot hold a line break)")
    return name


def _memory_error(e):
    """The MemoryError of the analysis, naming an address-space or data
    limit of the process (ulimit -v, -d) where one, not the machine's
    memory, is what refused."""
    import resource

    limits = []
    for limit, what, flag in (("RLIMIT_AS", "address-space", "-v"), ("RLIMIT_DATA", "data-segment", "-d")):
        soft = resource.getrlimit(getattr(resource, limit))[0]
        if soft != resource.RLIM_INFINITY:
            limits.append((soft, limit, what, flag))
    if not limits:
        return e
    available = None
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    available = int(line.split()[1]) * 1024
    except OSError:
        pass
    text = str(e)
    need = getattr(e, "required_bytes", None)
    soft, limit, what, flag = min(limits)
    said = f"the process' {what} limit {limit} of {soft // 2**20} MiB (ulimit {flag})"
    if need is None or available is None or need <= available:
        return MemoryError(f"{text.replace('Insufficient RAM; ', '')}: refused by {said}, not for want of the"
                           " machine's memory; raise the limit or ask for less (nsim, ofac, hifac, mctest)")
    return MemoryError(f"{text} ({said} is in force too)")


def _analyse_arrays(t, x, args, seed, threads, name, kept=None, progress=None):
    """The analysis of checked float64 arrays: the Result and the texts of
    its warnings (which the caller warns)."""
    start = time.monotonic()
    try:
        native, fields, notes = _core.analyse(t, x, seed=seed, threads=threads, progress=progress,
                                              index=[] if kept is None else [int(i) for i in kept], **args)
    except MemoryError as e:
        raise _memory_error(e) from None
    fields["elapsed"] = int(time.monotonic() - start)
    fields["file"] = name
    # One warning for each line the program's log keeps.
    return Result._make(fields, native), [line for note in notes for line in note.splitlines()]


def _record_seed(base, i):
    # SHA-256 of "base:i": the seeds of records that follow each other are
    # unrelated, and the same on every machine and Python.
    word = int.from_bytes(hashlib.sha256(f"{base}:{i}".encode()).digest()[:8], "big")
    return 1 + word % _core.max_seed


def _task_threads(slots):
    """Threads for one task where it runs: the CPUs this process may use,
    shared by the tasks that run at once beside it on the machine."""
    if isinstance(slots, dict):  # a Dask cluster: tasks at once on each worker's host
        try:
            from distributed import get_worker

            slots = slots.get(get_worker().address, 1)
        except (ImportError, ValueError):
            slots = 1
    return max(1, min(_core.max_threads, _core.default_threads() // max(1, slots)))


def _run_record(t, x, kept, args, seed, name, threads):
    # One record's task, as a worker runs it (a top-level function, so that
    # it pickles).
    return _analyse_arrays(t, x, args, seed, threads, name, kept)


def _in_slots(task, args, threads, slots):
    # A task of _spread where it runs: its threads, when none were named,
    # the CPUs there shared by the tasks beside it.
    return task(*args, threads=threads if threads is not None else _task_threads(slots))


def _spread(executor, task, argsets, threads):
    """task(*args, threads=...) for each of `argsets`, in order: here, or one
    task each on a concurrent.futures executor or a dask.distributed Client
    (anything with ``submit`` and ``gather``), each task's threads bounded
    so that the tasks running at once on a machine do not oversubscribe it."""
    if executor is None:
        return [task(*args, threads=threads) for args in argsets]
    if hasattr(executor, "submit") and hasattr(executor, "gather"):
        # A dask Client: tasks are never taken for equal by their arguments.
        dask = hasattr(executor, "scheduler_info")
        slots = _dask_slots(executor) if threads is None and dask else 1
        extra = {"pure": False} if dask else {}
        futures = [executor.submit(_in_slots, task, args, threads, slots, **extra) for args in argsets]
        return list(executor.gather(futures))
    if hasattr(executor, "submit"):
        slots = getattr(executor, "_max_workers", None) or _core.default_threads()
        futures = [executor.submit(_in_slots, task, args, threads, slots) for args in argsets]
        return [f.result() for f in futures]
    raise TypeError("executor must be None, a concurrent.futures executor or a dask.distributed.Client, not"
                    f" {type(executor).__name__}")


def _dask_slots(client):
    # Each worker's address to the threads of all the workers on its host.
    workers = client.scheduler_info()["workers"]
    per_host = collections.Counter()
    for addr, w in workers.items():
        per_host[w.get("host", addr)] += int(w.get("nthreads", 1))
    return {addr: per_host[w.get("host", addr)] for addr, w in workers.items()}


def analyse_many(records, *, nsim, ofac, n50, hifac=_DEFAULTS["hifac"], window=WINDOWS[_DEFAULTS["iwin"]],
                 mctest=_DEFAULTS["mctest"], rhopre=None, tol=0.0, time_unit=None, seeds=None, executor=None,
                 threads=None):
    """The analysis of many records with one set of settings, here or on
    worker processes and machines.

    Parameters
    ----------
    records : sequence or mapping
        Records as :func:`analyse` takes them: each a pair ``(t, x)``, or a
        pandas Series or 1-D xarray DataArray that carries its times. A
        mapping of names to records gives a dict of results in its order,
        each result's ``file`` (the file line) its name.
    nsim, ofac, n50, hifac, window, mctest, rhopre, time_unit
        The settings, as :func:`analyse` takes them, for every record.
    seeds : None, int or sequence of int, optional
        The seeds: a sequence gives each record its own (one per record);
        an int is a base seed from which record ``i`` (counted from 0, in
        order) gets ``1 + (the first 8 bytes of SHA-256 of "base:i", a
        big-endian integer) mod 2147483646``; None draws the base seed at
        random. Each result's ``idum`` is ``-seed``: a record is analysed
        again alone with ``vespra.analyse(t, x, ..., seed=-r.idum)``.
    executor : optional
        Where the records run: None analyses them one after the other in
        this process; a ``concurrent.futures`` executor (thread or process
        pool) or a ``dask.distributed.Client`` (anything with ``submit``
        and ``gather``) gets one task per record.
    threads : int, optional
        Threads of each record's analysis. None: here, one for each CPU the
        process may use; on an executor, the CPUs of the worker's machine
        shared by the tasks that run there at once (a pool's
        ``max_workers``; a Dask cluster's threads of all workers on that
        host, from ``client.scheduler_info()``), at least one, so that the
        workers do not oversubscribe the CPUs.

    Returns
    -------
    list of Result, or dict of Result
        In the records' order; each the same, bit for bit, as
        ``vespra.analyse`` of that record with its seed gives.

    Warnings (:class:`VespraWarning`) name the record they come from; an
    error is raised with the record named before any task is submitted
    where it is in the record itself, else as the task raised it.
    """
    names = None
    if isinstance(records, collections.abc.Mapping):
        names = list(records.keys())
        items = list(records.values())
        labels = [_name(k) for k in names]
    else:
        items = list(records)
        labels = [""] * len(items)
    args = _settings_args(nsim, ofac, n50, hifac, window, mctest, rhopre, tol)
    threads = _threads(threads)
    if seeds is None or isinstance(seeds, numbers.Integral):
        base = _seed("seeds", seeds) if seeds is not None else 1 + secrets.randbelow(_core.max_seed)
        seeds = [_record_seed(base, i) for i in range(len(items))]
    elif isinstance(seeds, collections.abc.Iterable) and not isinstance(seeds, (str, bytes)):
        seeds = [_seed(f"seeds[{i}]", s) for i, s in enumerate(seeds)]
    else:
        raise TypeError(f"seeds must be None, a base seed (int) or one seed for each record, not"
                        f" {type(seeds).__name__}")
    if len(seeds) != len(items):
        raise ValueError(f"seeds holds {len(seeds)} seeds for {len(items)} records")

    def who(i):
        return f"record {names[i]!r}" if names is not None else f"record {i}"

    prepared = []
    for i, rec in enumerate(items):
        try:
            if isinstance(rec, (tuple, list)) and len(rec) == 2:
                t, x = rec
            elif isinstance(rec, (tuple, list)):
                raise TypeError(f"a record is a pair (t, x) or a Series or DataArray, not a {type(rec).__name__}"
                                f" of {len(rec)}")
            else:
                t, x = rec, None
            t, x, dropped, kept = _record(t, x, time_unit)
        except (TypeError, ValueError) as e:
            raise type(e)(f"{who(i)}: {e}") from None
        for note in dropped:
            warnings.warn(f"{who(i)}: {note}", VespraWarning, stacklevel=2)
        prepared.append((t, x, kept))

    done = _spread(executor, _run_record,
                   [(t, x, kept, args, seeds[i], labels[i]) for i, (t, x, kept) in enumerate(prepared)], threads)
    results = []
    for i, (r, notes) in enumerate(done):
        for note in notes:
            warnings.warn(f"{who(i)}: {note}", VespraWarning, stacklevel=2)
        results.append(r)
    return dict(zip(names, results)) if names is not None else results


def read(path):
    """Reads a result file into a :class:`Result`.

    Parameters
    ----------
    path : str or os.PathLike
        A result file written by the program ``vespra`` or by
        :meth:`Result.write`.

    Returns
    -------
    Result
        Its columns hold the numbers as printed (six significant digits);
        its header quantities are the program's single-precision values.
        Its :meth:`Result.write` writes the file again.

    Raises
    ------
    OSError
        When the file cannot be read.
    ResultFormatError
        When it is not a result file (the message names the line); a
        ValueError.
    """
    name = os.fsdecode(os.fspath(path))
    # Opened here for the system's own error (FileNotFoundError, ...); the
    # reader reads it line by line within its bounds.
    with open(name, "rb"):
        pass
    native, fields = _core.read(name)
    return Result._make(fields, native)


# The analysis over an ensemble of age models (vespra/_ages.py).
from ._ages import AgeEnsemble, AgePeak, analyse_ages  # noqa: E402
