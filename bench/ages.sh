#!/bin/sh
# SPDX-License-Identifier: MIT
# The cost of an age ensemble: K = 100 age models of N = 1000 points (case S
# settings: ofac 4, hifac 1, n50 3, iwin 2, nsim 1000, mctest true) as one
# run with fnages, against 100 separate runs of the program, one per
# chronology. Usage: bench/ages.sh [K [N]]; VESPRA_THREADS applies to both.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
cd "$src"
cmake --preset release >/dev/null
cmake --build --preset release --target vespra >/dev/null
exe="$src/build/release/vespra"
k=${1:-100}
n=${2:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# A record with a 41-unit cycle and K chronologies that wander from it.
python3 - "$k" "$n" <<'PY'
import math, random, sys
k, n = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(7)
t, x = [0.0], []
for i in range(1, n):
    t.append(t[-1] + rng.uniform(0.5, 1.5))
x = [math.sin(2 * math.pi * ti / 41) + rng.gauss(0, 1) for ti in t]
models = []
for m in range(k):
    a = [t[0]]
    for i in range(1, n):
        d = t[i] - t[i - 1]
        a.append(a[-1] + max(0.05 * d, d * (1 + 0.2 * rng.gauss(0, 1))))
    models.append(a)
with open("d.dat", "w") as f:
    f.writelines("%.6f %.6f\n" % (ti, xi) for ti, xi in zip(t, x))
with open("ages.txt", "w") as f:
    for i in range(n):
        f.write(" ".join("%.6f" % models[m][i] for m in range(k)) + "\n")
for m in range(k):
    with open("m%d.dat" % m, "w") as f:
        f.writelines("%.6f %.6f\n" % (models[m][i], x[i]) for i in range(n))
PY
settings="nsim = 1000, ofac = 4.0, hifac = 1.0, n50 = 3, iwin = 2, mctest = .true."
echo "&cfg fnin = 'd.dat', fnout = 'e.out', $settings, fnages = 'ages.txt' /" > e.cfg
m=0
while [ "$m" -lt "$k" ]; do
  echo "&cfg fnin = 'm$m.dat', fnout = 'm$m.out', $settings /" > "m$m.cfg"
  m=$((m + 1))
done
now() { date +%s.%N; }
echo "load before: $(cat /proc/loadavg)"
t0=$(now)
VESPRA_SEED=4242 "$exe" e.cfg >/dev/null
t1=$(now)
m=0
while [ "$m" -lt "$k" ]; do
  VESPRA_SEED=4242 "$exe" "m$m.cfg" >/dev/null
  m=$((m + 1))
done
t2=$(now)
echo "load after: $(cat /proc/loadavg)"
awk -v a="$t0" -v b="$t1" -v c="$t2" -v k="$k" -v n="$n" 'BEGIN {
  printf "K = %d, N = %d: ensemble run %.2f s, %d separate runs %.2f s (ratio %.2f)\n", k, n, b - a, k, c - b, (c - b) / (b - a) }'
