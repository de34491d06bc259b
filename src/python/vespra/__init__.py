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
import os

from . import _core

__all__ = ["Result", "Peak", "read", "COLUMNS", "WINDOWS"]

#: The names of the result's columns, in the order of the result file.
COLUMNS = tuple(_core.names)

#: The spectral windows by number, as ``iwin`` of the configuration file.
WINDOWS = ("rectangular", "welch", "hanning", "triangular", "blackman-harris")

_MC = COLUMNS[10:]

Peak = collections.namedtuple(
    "Peak",
    ["freq", "period", "gxx_corr", "ratio_chi2_95", "ratio_chi2_99", "ratio_mc_95", "ratio_mc_99",
     "above_critical"])
Peak.__doc__ = """One peak of the bias-corrected spectrum.

Attributes
----------
freq : float
    The frequency of the peak's largest value of ``gxx_corr``.
period : float
    ``1 / freq``.
gxx_corr : float
    The bias-corrected spectrum there.
ratio_chi2_95, ratio_chi2_99 : float
    ``gxx_corr`` divided by the 95 % and 99 % chi-square levels.
ratio_mc_95, ratio_mc_99 : float or None
    The same for the Monte-Carlo levels (None without ``mctest``).
above_critical : bool
    Whether ``gxx_corr`` lies above the critical level for a search of the
    whole spectrum (``gred_th`` times ``critical_factor``).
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
        mean Nyquist frequency (float64 arrays, read-only).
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
        return COLUMNS if self.mctest else COLUMNS[:10]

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
        names = ("file", "nsim", "ofac", "hifac", "n50", "iwin", "window", "mctest", "rhopre", "idum",
                 "variance", "avg_dt", "rho", "rho_prescribed", "tau", "dof", "bandwidth", "critical_level",
                 "critical_factor", "runs_test_valid", "r_test", "rcritlo", "rcrithi", "elapsed")
        return {name: getattr(self, name) for name in names}

    def critical(self):
        """The critical level at each frequency: ``gred_th * critical_factor``."""
        return self.gred_th * self.critical_factor

    def peaks(self, level="chi2_95"):
        """The peaks of ``gxx_corr`` above a false-alarm level.

        Consecutive frequencies at which ``gxx_corr`` lies above the level
        form one peak, reported at its largest value; frequency 0 is never
        a peak. These are the peaks ``vespra-plot --peaks`` lists.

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
        elif level in COLUMNS[6:] and level in self.columns:
            values = getattr(self, level)
        elif level in _MC:
            raise ValueError(f"level {level!r} needs the Monte-Carlo levels, which need mctest=True")
        else:
            raise ValueError(f"level must be one of {', '.join(COLUMNS[6:])} or 'critical', not {level!r}")
        crit = self.critical()
        peaks = []
        for k in _core.peak_rows(self.freq, self.gxx_corr, values):
            g = float(self.gxx_corr[k])
            f = float(self.freq[k])
            mc = (g / float(self.mc_95[k]), g / float(self.mc_99[k])) if self.mctest else (None, None)
            peaks.append(Peak(f, 1.0 / f, g, g / float(self.chi2_95[k]), g / float(self.chi2_99[k]), *mc,
                              bool(g > crit[k])))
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
    name = os.fspath(path)
    with open(name, "rb") as f:
        text = f.read()
    return Result._make(_core.parse_result(text, os.fsdecode(name)))
