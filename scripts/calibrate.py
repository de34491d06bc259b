#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measure how often VESPRA's significance statements fire on pure red noise.

Draws pure AR(1) series on uneven times, runs the vespra executable on each
(with a fixed VESPRA_SEED per series, so a run is repeatable) and prints:

  - the share of frequencies above 0 where Gxx_corr exceeds each chi-square
    and each Monte-Carlo level (80, 90, 95, 99 %);
  - the share of spectra with any frequency above the critical level for a
    search of the whole spectrum, and the mean number of clusters (runs of
    consecutive frequencies) above it per spectrum;
  - the runs test's rejection rate on these true models (a second set of
    series under the settings the test requires: iwin 0, ofac 1, n50 1), and
    the share of frequencies where Gxx_corr lies above Gred_th;
  - how often the frequency-0 row exceeds the 95 and 99 % chi-square levels;
  - the mean fitted tau and how many fits fell back to white noise;
  - for the same series at hifac 0.5, 1 and 2: the data variance, and how
    Gred_th (and with it every level) and the ratio of Gxx_corr to the 95 %
    level change against hifac 1.

The series come from Python's own generator (random.Random, a Mersenne
Twister seeded with --seed), independent of the program's: times with steps
uniform in (0.5, 1.5) (mean 1), values x(1) ~ N(0, 1) and
x(i) = a x(i-1) + sqrt(1 - a^2) e(i), a = exp(-dt(i) / tau), e(i) ~ N(0, 1),
a stationary unit-variance AR(1) process with persistence time tau.

--table measures instead one table over N (300, 500, 2000) and two windows
(rectangular with ofac 1, n50 1, where the prescribed runs test is valid,
and Hanning with ofac 4, n50 3), each cell from --table-series series and
the JSON report of each run (vespra --report): the share of judged
frequencies above the 95 % chi-square and Monte-Carlo levels, the share of
spectra with any judged frequency above the critical level and above the
95 % family-wise level, and the rejection rates of the prescribed and the
calibrated runs test at 5 %.

This is a measurement, not a unit test: rates carry the sampling error of
the number of series (about sqrt(p (1 - p) / n) for a share p of n series).
--small runs a setting that finishes in well under a minute.
"""

import argparse
import concurrent.futures
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile

LEVELS = ("80", "90", "95", "99")


def ar1_series(rng, n, tau):
    t, x = 0.0, rng.gauss(0.0, 1.0)
    out = [(t, x)]
    for _ in range(n - 1):
        dt = 0.5 + rng.random()
        a = math.exp(-dt / tau)
        t += dt
        x = a * x + math.sqrt(1.0 - a * a) * rng.gauss(0.0, 1.0)
        out.append((t, x))
    return out


def header_value(text, key):
    m = re.search(r"^ # " + re.escape(key) + r"\s*=\s*(\S+)", text, re.M)
    if not m:
        raise RuntimeError("header line '%s' missing" % key)
    return float(m.group(1))


def run_one(vespra, series, settings, seed, report=False):
    """Analyses one series in a directory of its own; returns the result file's
    text (with `report`: the text and the parsed JSON report)."""
    with tempfile.TemporaryDirectory(prefix="vespra-cal-") as d:
        with open(os.path.join(d, "s.dat"), "w") as f:
            f.write("# calibration series\n")
            for t, x in series:
                f.write("%.6f %.6f\n" % (t, x))
        with open(os.path.join(d, "s.cfg"), "w") as f:
            f.write("&cfg fnin = 's.dat', fnout = 's.out', nsim = %d, ofac = %s, hifac = %s, n50 = %d, "
                    "iwin = %d, mctest = %s /\n" % (settings["nsim"], settings["ofac"], settings["hifac"],
                                                     settings["n50"], settings["iwin"],
                                                     ".true." if settings["mctest"] else ".false."))
        env = dict(os.environ, VESPRA_SEED=str(seed), VESPRA_THREADS="1")
        args = [vespra, "--report", "s.json", "s.cfg"] if report else [vespra, "s.cfg"]
        p = subprocess.run(args, cwd=d, env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
        if p.returncode != 0:
            raise RuntimeError("vespra failed (seed %d): %s" % (seed, p.stderr.strip()))
        with open(os.path.join(d, "s.out")) as f:
            text = f.read()
        if not report:
            return text
        with open(os.path.join(d, "s.json")) as f:
            return text, json.load(f)


def rows_of(text):
    return [[float(v) for v in line.split()] for line in text.splitlines() if line.strip() and "#" not in line]


def measure(vespra, settings, nseries, npoints, tau, seed, jobs):
    rng = random.Random(seed)
    work = [(ar1_series(rng, npoints, tau), seed + k + 1) for k in range(nseries)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        texts = list(pool.map(lambda w: run_one(vespra, w[0], settings, w[1]), work))
    return texts


def levels_report(texts):
    above = {("chi2", p): 0 for p in LEVELS}
    above.update({("mc", p): 0 for p in LEVELS})
    nfreq = 0
    anycrit = clusters = 0
    f0 = {"95": 0, "99": 0}
    critpercent = None
    for text in texts:
        rows = rows_of(text)
        fac = header_value(text, "   ==> corresponding scaling factor for red noise")
        critpercent = header_value(text, "Critical false-alarm level (Varnelt, 1990)")
        f0["95"] += rows[0][2] > rows[0][8]
        f0["99"] += rows[0][2] > rows[0][9]
        inrun = False
        spectrum_clusters = 0
        for r in rows[1:]:
            nfreq += 1
            for k, p in enumerate(LEVELS):
                above[("chi2", p)] += r[2] > r[6 + k]
                if len(r) == 14:
                    above[("mc", p)] += r[2] > r[10 + k]
            crit = r[2] > r[3] * fac
            spectrum_clusters += crit and not inrun
            inrun = crit
        clusters += spectrum_clusters
        anycrit += spectrum_clusters > 0
    n = len(texts)
    lines = []
    for p in LEVELS:
        lines.append("%s %% chi-square level: share of frequencies above: %.4f (nominal %.2f)"
                     % (p, above[("chi2", p)] / nfreq, 1 - int(p) / 100))
    for p in LEVELS:
        lines.append("%s %% Monte-Carlo level: share of frequencies above: %.4f (nominal %.2f)"
                     % (p, above[("mc", p)] / nfreq, 1 - int(p) / 100))
    lines.append("critical level (%.4g %%): share of spectra with any frequency above: %.3f" % (critpercent, anycrit / n))
    lines.append("critical level (%.4g %%): mean clusters above it per spectrum: %.3f" % (critpercent, clusters / n))
    lines.append("frequency-0 row: share of runs above the 95 %% chi-square level: %.3f" % (f0["95"] / n))
    lines.append("frequency-0 row: share of runs above the 99 %% chi-square level: %.3f" % (f0["99"] / n))
    return lines


def runs_report(texts):
    reject = positive = nfreq = 0
    f0 = {"95": 0, "99": 0}
    for text in texts:
        lo = header_value(text, "5-% acceptance region: rcritlo")
        hi = header_value(text, "                       rcrithi")
        r = header_value(text, "r_test")
        reject += not (lo <= r <= hi)
        rows = rows_of(text)
        f0["95"] += rows[0][2] > rows[0][8]
        f0["99"] += rows[0][2] > rows[0][9]
        for row in rows[1:]:
            nfreq += 1
            positive += row[2] > row[3]
    n = len(texts)
    return ["runs test: rejection rate on true AR(1) models: %.3f (nominal 0.05)" % (reject / n),
            "runs test: share of frequencies with Gxx_corr above Gred_th: %.3f (the test assumes 0.5)"
            % (positive / nfreq),
            "frequency-0 row (iwin 0): share of runs above the 95 %% chi-square level: %.3f" % (f0["95"] / n),
            "frequency-0 row (iwin 0): share of runs above the 99 %% chi-square level: %.3f" % (f0["99"] / n)]


def tau_report(texts, tau):
    fitted = [header_value(t, "Avg. tau") for t in texts]
    white = sum(1 for v in fitted if v == 0.0)
    return ["fitted tau: mean %.3f, median %.3f (true %g); white-noise fallbacks (tau set to 0): %d of %d"
            % (sum(fitted) / len(fitted), sorted(fitted)[len(fitted) // 2], tau, white, len(fitted))]


def hifac_report(vespra, settings, nseries, npoints, tau, seed, jobs, hifacs):
    """The same series at several hifac: the absolute spectra and levels move
    with hifac, the ratios of Gxx_corr to the levels hardly do."""
    rng = random.Random(seed)
    series = [ar1_series(rng, npoints, tau) for _ in range(nseries)]
    byhifac = {}
    for h in hifacs:
        st = dict(settings, hifac=h)
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            byhifac[h] = list(pool.map(lambda k: run_one(vespra, series[k], st, seed + k + 1), range(nseries)))
    ref = hifacs[0] if 1.0 not in hifacs else 1.0
    lines = []
    for h in hifacs:
        var, gred, ratio = [], [], []
        for k in range(nseries):
            mine = {round(r[0], 6): r for r in rows_of(byhifac[h][k])[1:]}
            theirs = {round(r[0], 6): r for r in rows_of(byhifac[ref][k])[1:]}
            common = sorted(set(mine) & set(theirs))
            var.append(header_value(byhifac[h][k], "Data variance (from data spectrum)"))
            gred.append(sorted(mine[f][3] / theirs[f][3] for f in common)[len(common) // 2])
            ratio.append(sorted((mine[f][2] / mine[f][8]) / (theirs[f][2] / theirs[f][8])
                                for f in common)[len(common) // 2])
        lines.append("hifac %g: data variance %.3f; against hifac %g: Gred_th x %.3f, Gxx_corr / 95 %% level x %.3f"
                     % (h, sum(var) / nseries, ref, sum(gred) / nseries, sum(ratio) / nseries))
    variance = sum(sum(x * x for _, x in s) / len(s) - (sum(x for _, x in s) / len(s)) ** 2 for s in series) / nseries
    lines.append("hifac: the series' own variance %.3f (medians over common frequencies, means over %d series)"
                 % (variance, nseries))
    return lines


TABLE_CELLS = [(n, name, st) for n in (300, 500, 2000) for name, st in (
    ("rectangular", dict(ofac=1.0, n50=1, iwin=0)), ("Hanning", dict(ofac=4.0, n50=3, iwin=2)))]


def table_cell(vespra, n, settings, nseries, tau, seed, jobs):
    """One cell of --table: the rates over nseries pure red-noise series."""
    rng = random.Random(seed)
    work = [(ar1_series(rng, n, tau), seed + k + 1) for k in range(nseries)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        runs = list(pool.map(lambda w: run_one(vespra, w[0], settings, w[1], report=True), work))
    chi = mc = nfreq = crit = fw = prescribed = calibrated = 0
    valid = True
    for text, rep in runs:
        rows = rows_of(text)
        excluded = {e["row"] for e in rep["excluded_rows"]}
        fac = rep["header"]["critical_factor"]
        f95 = rep["familywise"]["factors"]["95"]
        anycrit = anyfw = False
        for j, r in enumerate(rows):
            if j in excluded:
                continue
            nfreq += 1
            chi += r[2] > r[8]
            mc += r[2] > r[12]
            anycrit = anycrit or r[2] > r[3] * fac
            anyfw = anyfw or r[2] > r[3] * f95
        crit += anycrit
        fw += anyfw
        rt = rep["runs_test"]
        valid = valid and rt["valid"]
        if rt["valid"]:
            prescribed += not rt["spectra_equal"]
        calibrated += rep["runs_test_calibrated"]["rejected"]  # also where it is not valid: the table shows why
    k = len(runs)
    return {"chi2_95": chi / nfreq, "mc_95": mc / nfreq, "critical": crit / k, "familywise_95": fw / k,
            "runs": prescribed / k if valid else None, "runs_calibrated": calibrated / k}


def table(a):
    print("table: %d series per cell, tau %g, hifac %g, nsim %d, seed %d; rectangular: ofac 1, n50 1; "
          "Hanning: ofac 4, n50 3" % (a.table_series, a.tau, a.hifac, a.nsim, a.seed))
    print("  %-5s %-11s %8s %8s %9s %12s %6s %10s" % ("N", "window", "chi2_95", "mc_95", "critical", "familywise95",
                                                     "runs", "runs_cal"))
    print("  %-5s %-11s %8s %8s %9s %12s %6s %10s" % ("", "", "/freq", "/freq", "/spectrum", "/spectrum", "/rej",
                                                     "/rej"))
    for i, (n, name, st) in enumerate(TABLE_CELLS):
        settings = dict(st, nsim=a.nsim, hifac=a.hifac, mctest=True)
        c = table_cell(a.vespra, n, settings, a.table_series, a.tau, a.seed + 100000 * i, a.jobs)
        runs = "%6.3f" % c["runs"] if c["runs"] is not None else "%6s" % "-"
        print("  %-5d %-11s %8.4f %8.4f %9.3f %12.3f %s %10.3f" % (n, name, c["chi2_95"], c["mc_95"], c["critical"],
                                                                 c["familywise_95"], runs, c["runs_calibrated"]))
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--vespra", default="build/release/vespra", help="the executable (default: %(default)s)")
    ap.add_argument("--series", type=int, default=300, help="series for the levels (default %(default)s)")
    ap.add_argument("--runs-series", type=int, default=1000, help="series for the runs test (default %(default)s)")
    ap.add_argument("--points", type=int, default=500, help="points per series (default %(default)s)")
    ap.add_argument("--tau", type=float, default=5.0, help="persistence time, mean spacing 1 (default %(default)s)")
    ap.add_argument("--nsim", type=int, default=500, help="surrogates per run (default %(default)s)")
    ap.add_argument("--ofac", type=float, default=4.0)
    ap.add_argument("--hifac", type=float, default=1.0)
    ap.add_argument("--n50", type=int, default=3)
    ap.add_argument("--iwin", type=int, default=2)
    ap.add_argument("--seed", type=int, default=20261225, help="seed of the series and the runs (default %(default)s)")
    ap.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1), help="runs at a time")
    ap.add_argument("--hifac-series", type=int, default=20,
                    help="series run at hifac 0.5, 1 and 2 for the hifac comparison (default %(default)s)")
    ap.add_argument("--small", action="store_true",
                    help="a quick setting: 40 series of 300 points, nsim 200, 200 for the runs test, 5 for hifac")
    ap.add_argument("--table", action="store_true",
                    help="measure the table over N 300, 500, 2000 and the rectangular and Hanning windows instead")
    ap.add_argument("--table-series", type=int, default=100, help="series per cell of --table (default %(default)s)")
    a = ap.parse_args()
    if a.table:
        a.vespra = os.path.abspath(a.vespra)
        if not os.access(a.vespra, os.X_OK):
            sys.exit("calibrate.py: no executable %s (build first, or give --vespra)" % a.vespra)
        if a.nsim == ap.get_default("nsim"):
            a.nsim = 300
        table(a)
        return
    if a.small:
        a.series, a.runs_series, a.points, a.nsim, a.hifac_series = 40, 200, 300, 200, 5
    a.vespra = os.path.abspath(a.vespra)
    if not os.access(a.vespra, os.X_OK):
        sys.exit("calibrate.py: no executable %s (build first, or give --vespra)" % a.vespra)

    levels = dict(nsim=a.nsim, ofac=a.ofac, hifac=a.hifac, n50=a.n50, iwin=a.iwin, mctest=True)
    runs = dict(nsim=a.nsim, ofac=1.0, hifac=a.hifac, n50=1, iwin=0, mctest=False)
    print("levels: %d series of %d points, tau %g, ofac %g, hifac %g, n50 %d, iwin %d, nsim %d, seed %d"
          % (a.series, a.points, a.tau, a.ofac, a.hifac, a.n50, a.iwin, a.nsim, a.seed))
    texts = measure(a.vespra, levels, a.series, a.points, a.tau, a.seed, a.jobs)
    for line in levels_report(texts) + tau_report(texts, a.tau):
        print("  " + line)
    print("runs test: %d series of %d points, tau %g, ofac 1, hifac %g, n50 1, iwin 0, nsim %d, seed %d"
          % (a.runs_series, a.points, a.tau, a.hifac, a.nsim, a.seed + 1000000))
    texts = measure(a.vespra, runs, a.runs_series, a.points, a.tau, a.seed + 1000000, a.jobs)
    for line in runs_report(texts):
        print("  " + line)
    if a.hifac_series > 0:
        print("hifac: %d series of %d points, tau %g, ofac %g, n50 %d, iwin %d, nsim %d, seed %d"
              % (a.hifac_series, a.points, a.tau, a.ofac, a.n50, a.iwin, a.nsim, a.seed + 2000000))
        for line in hifac_report(a.vespra, dict(levels, mctest=False), a.hifac_series, a.points, a.tau,
                                 a.seed + 2000000, a.jobs, [0.5, 1.0, 2.0]):
            print("  " + line)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
