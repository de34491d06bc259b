#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures what the settings trade on a record, with the program itself:
n50 and iwin against degrees of freedom, 6-dB bandwidth and the critical
level; ofac against the grid spacing, the number of frequencies and the
run time; nsim against the spread of the Monte-Carlo levels from seed to
seed. Prints the README's tables of "Choosing the settings".

    scripts/settings_figures.py VESPRA [DATA]      (default: examples/example.dat)

The runs use VESPRA_SEED, so the figures repeat; VESPRA_THREADS is kept as
the caller sets it. The run times are taken on a longer record made here
(2000 points of red noise at uneven times), where the spectra, not the
start of the program, take the time; each is the fastest of three runs.
"""
import math
import os
import random
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BASE = dict(nsim=1000, ofac=4.0, hifac=1.0, n50=3, iwin=2, mctest=".true.")


def run(vespra, work, seed=1, **changes):
    settings = dict(BASE, **changes)
    cfg = "&cfg\n  fnin = 'data.dat', fnout = 'r.out',\n"
    cfg += ",\n".join(f"  {k} = {v}" for k, v in settings.items()) + "\n/\n"
    (work / "r.cfg").write_text(cfg)
    start = time.perf_counter()
    done = subprocess.run([vespra, "r.cfg"], cwd=work, capture_output=True, text=True,
                          env=dict(os.environ, VESPRA_SEED=str(seed)))
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"vespra {settings} ended with {done.returncode}: {done.stderr}")
    text = (work / "r.out").read_text()
    header = {}
    for line in text.splitlines():
        m = re.match(r"\s*# (.*?) =\s+(\S+)\s*$", line)
        if m:
            header[m.group(1)] = m.group(2)
    rows = [[float(x) for x in line.split()] for line in text.splitlines()
            if line.strip() and "#" not in line]
    return header, rows, seconds


def longrecord(path, n=2000):
    rng = random.Random(1)
    t, x, lines = 0.0, 0.0, []
    for _ in range(n):
        dt = rng.expovariate(1.0)
        t += dt
        a = math.exp(-dt / 5.0)
        x = a * x + math.sqrt(1.0 - a * a) * rng.gauss(0.0, 1.0)
        lines.append(f"{t:.6f} {x + 0.5 * math.sin(2 * math.pi * t / 40.0):.6f}")
    path.write_text("\n".join(lines) + "\n")


def main():
    vespra = os.path.abspath(sys.argv[1])
    data = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else
                        pathlib.Path(__file__).resolve().parent.parent / "examples/example.dat")
    work = pathlib.Path(tempfile.mkdtemp())
    shutil.copy(data, work / "data.dat")
    try:
        n = sum(1 for line in data.read_text().splitlines() if line.strip() and not line.startswith("#"))
        print(f"record: {data.name}, {n} points; base settings {BASE}\n")

        print("| n50 | points per segment | degrees of freedom | 6-dB bandwidth | critical level |")
        print("|---|---|---|---|---|")
        for n50 in (1, 2, 3, 4, 6, 8):
            h, _, _ = run(vespra, work, n50=n50, nsim=20, mctest=".false.")
            npseg = int(2 * n / (n50 + 1))
            print(f"| {n50} | {npseg} | {float(h['Degrees of freedom']):.2f} | "
                  f"{float(h['6-dB Bandwidth']):.5f} | {float(h['Critical false-alarm level (Varnelt, 1990)']):.2f} % |")

        print("\n| iwin | window | degrees of freedom | 6-dB bandwidth |")
        print("|---|---|---|---|")
        for iwin, name in enumerate(("rectangular", "Welch", "Hanning", "triangular", "Blackman-Harris")):
            h, _, _ = run(vespra, work, iwin=iwin, nsim=20, mctest=".false.")
            print(f"| {iwin} | {name} | {float(h['Degrees of freedom']):.2f} | {float(h['6-dB Bandwidth']):.5f} |")

        print("\n| ofac | frequencies | grid spacing | run time, 2000 points (nsim = 1000) |")
        print("|---|---|---|---|")
        for ofac in (1, 2, 4, 8):
            _, rows, _ = run(vespra, work, ofac=float(ofac), nsim=20, mctest=".false.")
            shutil.copy(work / "data.dat", work / "example.dat")
            longrecord(work / "data.dat")
            seconds = min(run(vespra, work, ofac=float(ofac))[2] for _ in range(3))
            shutil.copy(work / "example.dat", work / "data.dat")
            print(f"| {ofac} | {len(rows)} | {rows[1][0] - rows[0][0]:.5f} | {seconds:.2f} s |")

        print("\n| nsim | 95 % MC level: spread over 5 seeds | 99 % MC level: spread |")
        print("|---|---|---|")
        for nsim in (100, 300, 1000, 3000):
            levels = [run(vespra, work, seed=seed, nsim=nsim)[1] for seed in range(1, 6)]
            spread = []
            for col in (12, 13):
                # Each frequency's relative standard deviation over the seeds,
                # then the median over the frequencies above 0.
                rel = [statistics.stdev(r[i][col] for r in levels) / statistics.mean(r[i][col] for r in levels)
                       for i in range(1, len(levels[0]))]
                spread.append(statistics.median(rel))
            print(f"| {nsim} | {100 * spread[0]:.1f} % | {100 * spread[1]:.1f} % |")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
