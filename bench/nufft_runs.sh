#!/bin/sh
# SPDX-License-Identifier: MIT
# Whole runs of the program in the non-uniform FFT mode (tol 1e-9) against
# the exact path, one after the other on the same threads: their wall time
# and peak resident memory beside the estimate the program prints. Then one
# spectrum (nsim 1) of 100 000 points, and astropy's approximate
# Lomb-Scargle on the same frequencies when python3-astropy is there
# (scripts/setup.sh --with bench).
#
# Usage: bench/nufft_runs.sh [VESPRA [THREADS [big|spectrum]]]
#   defaults: build/release/vespra, 15 threads; "big" adds N = 10^6 in the
#   mode alone (the exact path would take about two hours there);
#   "spectrum" runs the single spectrum and astropy alone.
# Settings of every run: ofac 4, hifac 1, n50 3, iwin 2, mctest, nsim 1000
# (1 for the single spectrum), VESPRA_SEED 1.
set -e
exe=$(realpath "${1:-build/release/vespra}")
threads=${2:-15}
big=${3:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# An uneven record of N points: AR(1) noise (tau 5 mean spacings) and a
# sinusoid, the gaps drawn from 0.2 to 1.8 times the mean.
record() {
  python3 - "$1" "$2" <<'EOF'
import math, random, sys
n, name = int(sys.argv[1]), sys.argv[2]
rng = random.Random(12345)
t, x = 0.0, 0.0
with open(name, "w") as f:
    for j in range(n):
        dt = 0.2 + 1.6 * rng.random()
        t += dt
        a = math.exp(-dt / 5.0)
        x = a * x + math.sqrt(1.0 - a * a) * rng.gauss(0.0, 1.0)
        f.write(f"{t:.6f} {x + 0.5 * math.sin(0.7 * t):.6f}\n")
EOF
}

# One whole run; prints its line of the table.
run() {
  label=$1 data=$2 nsim=$3 tol=$4
  tolkey=""
  [ "$tol" = 0 ] || tolkey=", tol = $tol"
  printf "&cfg fnin = '%s', fnout = 'out.txt', nsim = %s, ofac = 4.0, hifac = 1.0, n50 = 3, iwin = 2, mctest = .true.%s /\n" \
    "$data" "$nsim" "$tolkey" > run.cfg
  VESPRA_SEED=1 VESPRA_THREADS=$threads /usr/bin/time -f "%e %M" -o time.txt "$exe" run.cfg > console.txt
  read -r secs kb < time.txt
  est=$(sed -n 's/^ *Required RAM = *\([0-9]*\) *\([kMGT]B\).*/\1 \2/p' console.txt)
  printf "%-34s %8s s  peak %6d MB  estimate %s\n" "$label" "$secs" $((kb / 1024)) "$est"
}

echo "vespra: $exe, $threads threads, load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
record 100000 r100k.dat
if [ "$big" != spectrum ]; then
  run "N 100000, nsim 1000, mode" r100k.dat 1000 1e-9
  run "N 100000, nsim 1000, exact path" r100k.dat 1000 0
fi
run "N 100000, nsim 1, mode" r100k.dat 1 1e-9
run "N 100000, nsim 1, exact path" r100k.dat 1 0
if [ "$big" = big ]; then
  record 1000000 r1m.dat
  run "N 1000000, nsim 1000, mode" r1m.dat 1000 1e-9
fi

# astropy on the frequencies 1 .. Nout-1 of the last result (the
# whole record as one segment, no window: less work than three segments).
# The first python3 on the path that has it, else Debian's.
py=""
for p in python3 /usr/bin/python3; do
  if [ -z "$py" ] && "$p" -c "import astropy" 2>/dev/null; then py=$p; fi
done
if [ -n "$py" ]; then
  "$py" - <<'EOF'
import time
import numpy as np
from astropy.timeseries import LombScargle
t, y = np.loadtxt("r100k.dat", unpack=True)
f = np.loadtxt("out.txt", comments="#", usecols=0)[1:]
ls = LombScargle(t, y)
best = 1e30
for _ in range(3):
    t0 = time.perf_counter()
    ls.power(f, method="fast", assume_regular_frequency=True)
    best = min(best, time.perf_counter() - t0)
print(f"astropy LombScargle method='fast', N {t.size}, {f.size} frequencies: {best:.3f} s (best of 3)")
EOF
else
  echo "astropy not installed (scripts/setup.sh --with bench): no comparison"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
