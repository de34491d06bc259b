#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Shows where the tests are blind: small changes to constants and operators.

Each entry of MUTANTS below changes one constant or one operator in one
source file. For every entry the script applies the change to a scratch copy
of the tree, builds it (release preset) and runs the whole test suite, then
prints one line: "caught" when a test fails (or the change does not build),
"NOT caught" when every test passes, "pattern not found" when the text to
change is not (or not exactly once) in the file, so that a moved or renamed
constant is reported rather than silently skipped. It is a measurement, not
a gate: the exit status is 0 whatever it finds, unless the unchanged tree
itself fails to build or pass.

The scratch copy holds the working tree as it stands (committed or not, as
git lists it) under the scratch directory; it is kept between runs so that
only the changed files are built again.

Usage: python3 scripts/mutants.py [--scratch DIR] [--jobs N] [--only WORD ...] [--list]
(--list checks the patterns against the tree without building anything.)
"""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import time

# (name, file, exact text, replacement). The text must occur exactly once.
MUTANTS = [
    # The six changes that once went unnoticed.
    ("bh-weight-a2", "src/spectrum/windows.cpp", "0.0782793f", "0.0792793f"),
    ("overlap-welch", "src/spectrum/windows.h", "\"Welch\", 1.59f, 0.344f", "\"Welch\", 1.59f, 0.345f"),
    ("overlap-triangular", "src/spectrum/windows.h", "1.78f, 0.25f", "1.78f, 0.251f"),
    ("overlap-bh", "src/spectrum/windows.h", "2.26f, 0.096f", "2.26f, 0.097f"),
    ("bandwidth-triangular", "src/spectrum/windows.h", "\"triangular\", 1.78f", "\"triangular\", 1.79f"),
    ("bandwidth-bh", "src/spectrum/windows.h", "\"Blackman-Harris\", 2.26f", "\"Blackman-Harris\", 2.27f"),
    ("wilson-hilferty", "src/significance/chisquare.cpp", "0.22222222f", "0.22232222f"),
    # The same constants moved the other way.
    ("overlap-welch-down", "src/spectrum/windows.h", "\"Welch\", 1.59f, 0.344f", "\"Welch\", 1.59f, 0.343f"),
    ("bandwidth-triangular-down", "src/spectrum/windows.h", "\"triangular\", 1.78f", "\"triangular\", 1.77f"),
    ("bandwidth-bh-down", "src/spectrum/windows.h", "\"Blackman-Harris\", 2.26f", "\"Blackman-Harris\", 2.25f"),
    ("wilson-hilferty-down", "src/significance/chisquare.cpp", "0.22222222f", "0.22212222f"),
    # Spectrum: windows, bandwidths, grid, detrending, power scale.
    ("window-two-pi", "src/spectrum/windows.cpp", "kTwoPi = 2.0f * std::numbers::pi_v<float>;",
     "kTwoPi = 2.001f * std::numbers::pi_v<float>;"),
    ("bh-weight-a0", "src/spectrum/windows.cpp", "0.4243801f", "0.4245801f"),
    ("bh-weight-a1", "src/spectrum/windows.cpp", "0.4973406f", "0.4975406f"),
    ("window-centre", "src/spectrum/windows.cpp", "n / 2.0f - 0.5f", "n / 2.0f - 0.501f"),
    ("window-halfwidth", "src/spectrum/windows.cpp", "1.0f / (n / 2.0f + 0.5f)", "1.0f / (n / 2.0f + 0.51f)"),
    ("hanning-period", "src/spectrum/windows.cpp", "std::cos(u * kTwoPi / nm1)", "std::cos(u * kTwoPi / n)"),
    ("bh-period", "src/spectrum/windows.cpp", "const float a = kTwoPi / nm1;", "const float a = kTwoPi / n;"),
    ("bandwidth-rect", "src/spectrum/windows.h", "\"rectangular\", 1.21f", "\"rectangular\", 1.22f"),
    ("bandwidth-welch", "src/spectrum/windows.h", "\"Welch\", 1.59f", "\"Welch\", 1.6f"),
    ("bandwidth-hanning", "src/spectrum/windows.h", "\"Hanning\", 2.0f", "\"Hanning\", 2.01f"),
    ("power-scale", "src/spectrum/freqgrid.h", "return 2.0f / ((g.df", "return 2.002f / ((g.df"),
    ("fhigh", "src/spectrum/freqgrid.cpp", "(hifac * 1.0f) / (g.dtavg + g.dtavg)", "(hifac * 1.001f) / (g.dtavg + g.dtavg)"),
    ("freq-step", "src/spectrum/freqgrid.cpp", "g.df = 1.0f / (ofac * g.tseg);", "g.df = 1.001f / (ofac * g.tseg);"),
    ("mean-spacing", "src/spectrum/freqgrid.cpp", "sum / static_cast<double>(t.size() - 1)", "sum / static_cast<double>(t.size())"),
    ("detrend-intercept", "src/spectrum/detrend.cpp", "(sy - sx * slope) / z", "(sy + sx * slope) / z"),
    ("ls-offset-half-angle", "src/spectrum/component.h", "return 0.5f * theta;", "return 0.501f * theta;"),
    ("ls-component-scale", "src/spectrum/component.h", "kInvSqrt2 = 0.70710677f;", "kInvSqrt2 = 0.70780677f;"),
    ("ls-mirror-sign", "src/spectrum/lsfourier.cpp", "ftix[dst] = -ftix[src];", "ftix[dst] = ftix[src];"),
    # Red noise: persistence time, its bias correction, AR(1) surrogates.
    ("tau-bias-correction", "src/rednoise/tau.cpp", "static_cast<float>(npseg - 4)", "static_cast<float>(npseg - 3)"),
    ("tau-from-a", "src/rednoise/tau.cpp", "tau = -1.0f / (std::log(a) * c);", "tau = -1.001f / (std::log(a) * c);"),
    ("variance-divisor", "src/rednoise/tau.cpp", "(ss - s * s / dn) / (dn - 1.0)", "(ss - s * s / dn) / dn"),
    ("rho-floor", "src/rednoise/tau.cpp", "rho0 = 0.05f;", "rho0 = 0.06f;"),
    ("minls-centre", "src/rednoise/brent.cpp", "0.367879441", "0.368879441"),
    ("brent-golden", "src/rednoise/brent.cpp", "0.381966", "0.382966"),
    ("ar1-sigma", "src/rednoise/random.cpp", "std::exp(-2.0f * dt / tau)", "std::exp(-2.002f * dt / tau)"),
    ("ar1-decay", "src/rednoise/random.cpp", "decay[i] = std::exp(-dt / tau);", "decay[i] = std::exp(-1.001f * dt / tau);"),
    ("theory-spectrum", "src/ensemble/ensemble.cpp", "(1.0f - 2.0f * rho * std::cos(carg) + rho2)",
     "(1.0f - 2.002f * rho * std::cos(carg) + rho2)"),
    # Significance: degrees of freedom, chi-square and normal searches,
    # special functions, runs test, Monte-Carlo ranks.
    ("overlap-rect", "src/spectrum/windows.h", "1.21f, 0.5f", "1.21f, 0.501f"),
    ("overlap-hanning", "src/spectrum/windows.h", "2.0f, 0.167f", "2.0f, 0.168f"),
    ("dof-formula", "src/significance/chisquare.cpp", "(1.0f + c2 - c2 / r)", "(1.0f + c2 + c2 / r)"),
    ("wh-threshold", "src/significance/chisquare.cpp", "if (!(dof > 30.0f))", "if (!(dof > 31.0f))"),
    ("wh-threshold-equal", "src/significance/chisquare.cpp", "if (!(dof > 30.0f))", "if (!(dof >= 30.0f))"),
    ("chi2-tolerance", "src/significance/chisquare.cpp", "T(0.001) * p : T(0.001)", "T(0.002) * p : T(0.001)"),
    ("chi2-interval", "src/significance/chisquare.cpp", "hi = T(1000);", "hi = T(1001);"),
    ("getz-interval", "src/significance/chisquare.cpp", "const float target = 2.0f * p;\n    float lo = -0.1f, hi = 10.0f;",
     "const float target = 2.0f * p;\n    float lo = -0.1f, hi = 10.01f;"),
    ("level-95", "src/significance/chisquare.cpp", "getchi2(diag, lv.dof, 0.05f)", "getchi2(diag, lv.dof, 0.0505f)"),
    ("getz-sqrt2", "src/significance/chisquare.cpp", "1.4142135f", "1.4152135f"),
    ("getz-tolerance", "src/significance/chisquare.cpp", "tol = 1.0e-05f", "tol = 1.0e-04f"),
    ("erfc-e1", "src/significance/specialfunctions.cpp", "-1.2655122f", "-1.2665122f"),
    ("erfc-e10", "src/significance/specialfunctions.cpp", "0.17087276f", "0.17097276f"),
    ("gammln-c1", "src/significance/specialfunctions.cpp", "76.18009172947146", "76.19009172947146"),
    ("gammln-c5", "src/significance/specialfunctions.cpp", "0.001208650973866179", "0.001209650973866179"),
    ("gammln-c6", "src/significance/specialfunctions.cpp", "-5.395239384953e-06", "-5.405239384953e-06"),
    ("gammln-series", "src/significance/specialfunctions.cpp", "1.000000000190015", "1.000001000190015"),
    ("gammln-shift", "src/significance/specialfunctions.cpp", "double tmp = x + 5.5;", "double tmp = x + 5.51;"),
    ("gamma-tolerance", "src/significance/specialfunctions.cpp", "0x1p-23f;    // single", "0x1p-20f;    // single"),
    ("runs-lower", "src/significance/runstest.cpp", "1.0088719f", "1.0098719f"),
    ("runs-upper", "src/significance/runstest.cpp", "0.7575146f", "0.7585146f"),
    ("runs-lower-offset", "src/significance/runstest.cpp", "0.79557085f", "0.79657085f"),
    ("runs-upper-slope", "src/significance/runstest.cpp", "0.9955133f", "0.9945133f"),
    ("erfc-e5", "src/significance/specialfunctions.cpp", "-0.18628806f", "-0.18638806f"),
    ("mc-rank-95", "src/significance/mcsort.cpp", "rank(0.95f)", "rank(0.96f)"),
    ("critical-level", "src/significance/chisquare.cpp", "cl.alphacrit = 1.0f / static_cast<float>(npseg);",
     "cl.alphacrit = 1.0f / static_cast<float>(npseg + 1);"),
    # Input: duplicate averaging, value limits.
    ("duplicate-mean", "src/input/checktime.cpp", "sum / static_cast<float>(ndup + 1)", "sum / static_cast<float>(ndup + 2)"),
    ("smallest-value", "src/input/datafile.h", "kMinValue = 1.0e-15;", "kMinValue = 1.0e-14;"),
    ("largest-value", "src/input/datafile.h", "kMaxValue = 1.0e15;", "kMaxValue = 1.0e14;"),
    ("d-exponent", "src/input/records.cpp", "(s[i] == 'd' || s[i] == 'D')", "(s[i] == 'd')"),
    ("grid-spacing", "src/spectrum/freqgrid.cpp", "(tn - t1) / static_cast<float>(n - 1)", "(tn - t1) / static_cast<float>(n)"),
    # Output: header values and number formats.
    ("critical-percent", "src/output/resultfile.cpp", "100.0f * (1.0f - r.crit.alphacrit)", "100.0f * (1.001f - r.crit.alphacrit)"),
    ("row-format", "src/output/resultfile.cpp", "return \"(1X,E12.6,\" + std::to_string(ncols - 1)",
     "return \"(1X,E12.5,\" + std::to_string(ncols - 1)"),
    ("free-format-range", "src/output/linewriter.cpp", "ax < 1.0e9", "ax < 1.0e8"),
]

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


def tracked_files():
    out = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=ROOT,
                         check=True, capture_output=True).stdout.decode()
    return [f for f in out.split("\0") if f and os.path.isfile(os.path.join(ROOT, f))]


def sync(scratch):
    """Copies the tree into scratch, touching only files whose content differs."""
    files = tracked_files()
    for f in files:
        src, dst = os.path.join(ROOT, f), os.path.join(scratch, f)
        if os.path.isfile(dst) and filecmp.cmp(src, dst, shallow=False):
            continue
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy2(src, dst)
        os.utime(dst)  # newer than any object built from an older copy
    keep = set(files)
    for dirpath, dirnames, filenames in os.walk(scratch):
        rel = os.path.relpath(dirpath, scratch)
        if rel == "build" or rel.startswith("build" + os.sep):
            dirnames[:] = []
            continue
        for name in filenames:
            f = os.path.normpath(os.path.join(rel, name))
            if f not in keep:
                os.remove(os.path.join(dirpath, name))


def build_and_test(scratch, jobs, timeout):
    """None when everything passes, else a short reason."""
    log = os.path.join(scratch, "build", "mutants.log")
    os.makedirs(os.path.dirname(log), exist_ok=True)
    with open(log, "w") as out:
        steps = [["cmake", "--preset", "release"],
                 ["cmake", "--build", "--preset", "release", f"-j{jobs}"]]
        for cmd in steps:
            if subprocess.run(cmd, cwd=scratch, stdout=out, stderr=subprocess.STDOUT).returncode != 0:
                return "does not build"
        test = subprocess.run(["ctest", "--preset", "release", f"-j{jobs}", "--timeout", str(timeout)],
                              cwd=scratch, capture_output=True, text=True)
        out.write(test.stdout + test.stderr)
    if test.returncode == 0:
        return None
    failed = [line.split(" - ", 1)[1].split(" (")[0].strip() for line in test.stdout.splitlines()
              if " - " in line and ("(Failed)" in line or "(Timeout)" in line or "(SEGFAULT)" in line
                                    or "(Subprocess aborted)" in line or "(Child aborted)" in line)]
    shown = ", ".join(failed[:3]) + (f" and {len(failed) - 3} more" if len(failed) > 3 else "")
    return shown or "tests fail"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--scratch", default=f"/tmp/vespra-mutants-{os.getuid()}",
                    help="scratch copy of the tree, kept between runs (default %(default)s)")
    ap.add_argument("--jobs", type=int, default=4, help="build and test jobs (default %(default)s)")
    ap.add_argument("--timeout", type=int, default=300, help="seconds per test before it counts as failed")
    ap.add_argument("--only", nargs="*", default=[], help="run only the changes whose name contains a WORD")
    ap.add_argument("--list", action="store_true", help="list the changes, say whether each text is in the tree, and stop")
    args = ap.parse_args()

    chosen = [m for m in MUTANTS if not args.only or any(w in m[0] for w in args.only)]
    width = max(len(m[0]) for m in MUTANTS)
    if args.list:
        # Checked against the tree itself: no copy, no build.
        for name, path, old, new in chosen:
            try:
                with open(os.path.join(ROOT, path), encoding="utf-8") as f:
                    found = f.read().count(old) == 1
            except OSError:
                found = False
            state = "ok" if found else "pattern not found"
            print(f"{state:<17}  {name:<{width}}  {path}: {old!r} -> {new!r}")
        return 0

    scratch = os.path.abspath(args.scratch)
    if scratch == ROOT or ROOT.startswith(scratch + os.sep):
        sys.exit("mutants.py: the scratch directory must not hold the tree itself")
    os.makedirs(scratch, exist_ok=True)
    sync(scratch)
    why = build_and_test(scratch, args.jobs, args.timeout)
    if why:
        print(f"mutants.py: the unchanged tree fails ({why}); see {scratch}/build/mutants.log", file=sys.stderr)
        return 1

    caught = blind = missing = 0
    for name, path, old, new in chosen:
        target = os.path.join(scratch, path)
        try:
            with open(target, encoding="utf-8") as f:
                original = f.read()
        except OSError:
            original = ""
        count = original.count(old)
        if count != 1:
            print(f"pattern not found  {name:<{width}}  {path}: {old!r}" + (f" ({count} times)" if count else ""))
            missing += 1
            continue
        start = time.monotonic()
        with open(target, "w", encoding="utf-8") as f:
            f.write(original.replace(old, new))
        try:
            why = build_and_test(scratch, args.jobs, args.timeout)
        finally:
            with open(target, "w", encoding="utf-8") as f:
                f.write(original)
        secs = time.monotonic() - start
        if why:
            caught += 1
            print(f"caught             {name:<{width}}  {path}: {old!r} -> {new!r}  [{why}] ({secs:.0f} s)", flush=True)
        else:
            blind += 1
            print(f"NOT caught         {name:<{width}}  {path}: {old!r} -> {new!r} ({secs:.0f} s)", flush=True)
    print(f"{caught} caught, {blind} not caught, {missing} patterns not found, of {len(chosen)} changes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
