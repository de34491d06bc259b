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
import math
import numbers
import operator
import os
import sys
import time
import warnings

import numpy as np

from . import _core

#: The version of the module, the program's.
__version__ = _core.version

__all__ = ["analyse", "read", "Result", "Peak", "RunsTestCalibrated", "VespraWarning", "COLUMNS", "WINDOWS"]

#: The names of the result's columns, in the order of the result file.
COLUMNS = tuple(_core.names)

#: The spectral windows by number, as ``iwin`` of the configuration file.
WINDOWS = tuple(_core.windows)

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

    Made by :func:`analyse` or :func:`read`, never directly.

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
        The data file the header names ("" for an analysis of arrays; may
        be set before :meth:`write`).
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
    def _make(cls, fields, native=None):
        self = object.__new__(cls)
        columns = fields.pop("columns")
        for name in COLUMNS:
            a = columns.get(name)
            if a is not None:
                a.setflags(write=False)
            setattr(self, name, a)
        for key, value in fields.items():
            setattr(self, key, value)
        iwin = self.iwin
        self.window = WINDOWS[iwin] if 0 <= iwin < len(WINDOWS) else None
        self._native = native
        return self

    @property
    def columns(self):
        """The names of the columns this result holds, in file order."""
        return COLUMNS if self.mctest else COLUMNS[:_core.chi2_columns]

    def __len__(self):
        return len(self.freq)

    def to_pandas(self):
        """The columns as a pandas DataFrame.

        Returns
        -------
        pandas.DataFrame
            One column per result column (named as the attributes, such as
            ``gxx_corr``), one row per frequency; ``attrs`` holds the header's
            quantities.
        """
        import pandas as pd

        df = pd.DataFrame({name: getattr(self, name) for name in self.columns})
        df.attrs.update(self._header())
        return df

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
        """The family-wise factors at 90, 95 and 99 % as a dict, or None
        without ``mctest`` (and for a result read from a file)."""
        if self._familywise is None:
            return None
        return {q: self.familywise_factor(q) for q in (0.90, 0.95, 0.99)}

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
        m = self._familywise
        n = len(m)
        p = float(p)
        if not (0.0 < p < 1.0 and n * p >= 1.0 - 1e-9 and n * (1.0 - p) >= 1.0 - 1e-9):
            raise ValueError(f"p = {p!r} is not resolved by {n} surrogates (needs 1/nsim <= p <= 1 - 1/nsim)")
        k = max(int(math.floor(n * p + 1e-9)), 1)
        return float(m[min(k, n) - 1])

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
        m = self._familywise
        return (len(m) - int(np.searchsorted(m, float(ratio), side="left")) + 1) / (len(m) + 1)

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
        renamed); an existing file is replaced, a symlink is followed.

        Parameters
        ----------
        path : str or os.PathLike
        """
        if self._native is None:
            raise ValueError("this result was read from a file; only the result of vespra.analyse is written")
        _core.write(self._native, os.fspath(path), self.file, self.elapsed or 0)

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


class VespraWarning(UserWarning):
    """What the program would note in its log: averaged duplicate times, a
    persistence time forced to zero, a correction factor of zero."""


def _series(name, a):
    try:
        arr = np.asarray(a)
    except Exception as e:  # an object numpy cannot make an array of
        raise TypeError(f"{name} must be a 1-D array of numbers: {e}") from None
    if arr.dtype.kind not in "iuf" and not (arr.dtype.kind == "O" and arr.size == 0):
        raise TypeError(f"{name} must be a 1-D array of real numbers, not of {arr.dtype}")
    if arr.ndim != 1:
        raise ValueError(f"{name} must be 1-D, not of shape {arr.shape}")
    return np.ascontiguousarray(arr, dtype=np.float64)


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


def analyse(t, x, *, nsim, ofac, n50, hifac=_DEFAULTS["hifac"], window=WINDOWS[_DEFAULTS["iwin"]],
            mctest=_DEFAULTS["mctest"], rhopre=None, seed=None, threads=None, progress=None):
    """The program's analysis of a time series given as arrays.

    Estimates the segment-averaged, tapered Lomb-Scargle spectrum of the
    unevenly spaced series, fits an AR(1) red-noise model, corrects the
    spectrum's bias with a Monte-Carlo ensemble of AR(1) surrogates drawn on
    the series' own times, and forms the chi-square (and, with ``mctest``,
    Monte-Carlo) false-alarm levels, the critical level and the runs test:
    every number of the program's result file, computed by the same code.

    Nothing is written or printed (unless ``progress`` asks); other Python
    threads run on during the analysis, and Ctrl-C stops it within about a
    second (KeyboardInterrupt).

    Parameters
    ----------
    t, x : array_like
        Times and values, 1-D and of equal length. Times must not decrease;
        equal times are averaged (a :class:`VespraWarning` says how many).
        They are treated as the data file's numbers are: times measured from
        the first time in double precision, then both stored in single
        precision.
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
        When the analysis' memory cannot be had.
    KeyboardInterrupt
        On Ctrl-C; nothing is left behind.

    Examples
    --------
    >>> r = vespra.analyse(t, x, nsim=1000, ofac=4.0, n50=3, seed=42)
    >>> r.peaks("chi2_95")
    """
    t = _series("t", t)
    x = _series("x", x)
    if len(t) != len(x):
        raise ValueError(f"t and x differ in length ({len(t)} and {len(x)})")
    args = dict(nsim=_whole("nsim", nsim), ofac=_real("ofac", ofac), hifac=_real("hifac", hifac),
                n50=_whole("n50", n50), iwin=_window(window))
    if not isinstance(mctest, (bool, np.bool_)):
        raise TypeError(f"mctest must be True or False, not {type(mctest).__name__}")
    args["mctest"] = bool(mctest)
    args["rhopre"] = _real("rhopre", _DEFAULTS["rhopre"] if rhopre is None else rhopre)
    if seed is not None:
        seed = _whole("seed", seed)
        if not 1 <= seed <= _core.max_seed:
            raise ValueError(f"seed = {seed} (must be a whole number from 1 to {_core.max_seed}, as VESPRA_SEED)")
    if threads is not None:
        threads = _whole("threads", threads)
        if not 1 <= threads <= _core.max_threads:
            raise ValueError(f"threads = {threads} (must be a whole number from 1 to {_core.max_threads},"
                             " as VESPRA_THREADS)")
    start = time.monotonic()
    native, fields, notes = _core.analyse(t, x, seed=seed, threads=threads, progress=_progress(progress), **args)
    fields["elapsed"] = int(time.monotonic() - start)
    fields["file"] = ""
    for note in notes:
        warnings.warn(note, VespraWarning, stacklevel=2)
    return Result._make(fields, native)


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

    Raises
    ------
    OSError
        When the file cannot be read.
    ValueError
        When it is not a result file (the message names the line).
    """
    name = os.fsdecode(os.fspath(path))
    # Opened here for the system's own error (FileNotFoundError, ...); the
    # reader reads it line by line within its bounds.
    with open(name, "rb"):
        pass
    return Result._make(_core.read(name))
