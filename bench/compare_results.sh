#!/bin/sh
# SPDX-License-Identifier: MIT
# Result files of this build against those of another build of the program
# (an earlier release), with VESPRA_SEED fixed: byte for byte, the elapsed
# time aside, for several cases, thread counts and every kernel path this
# machine runs. Usage: bench/compare_results.sh OTHER-vespra [threads...]
# (default threads 1 3 7). Prints one line per run and exits non-zero on any
# difference.
set -e
other=$(realpath "$1"); shift
[ $# -gt 0 ] || set -- 1 3 7
here=$(cd "$(dirname "$0")/.." && pwd)
runpath="$here/build/release/bench/run_path"
paths=$("$runpath" --paths)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - <<'PY'
import math, random
def series(name, n, seed, gaps):
    r = random.Random(seed); t = 0.0; x = 0.0
    with open(name, "w") as f:
        for i in range(n):
            t += r.uniform(0.2, 1.8) if gaps else 1.0
            x = 0.8 * x + r.gauss(0.0, 1.0)
            f.write("%.6f %.6f\n" % (t, x + 0.5 * math.sin(t / 7.0)))
series("s.dat", 1000, 1, True)
series("m.dat", 777, 2, True)
series("w.dat", 3000, 3, True)
series("l.dat", 5000, 4, True)
PY
cfg() {  # name data nsim ofac hifac n50 iwin mctest
  printf "&cfg fnin = '%s', fnout = 'OUT', nsim = %s, ofac = %s, hifac = %s, n50 = %s, iwin = %s, mctest = %s, rhopre = -99.0 /\n" \
    "$2" "$3" "$4" "$5" "$6" "$7" "$8" > "$1.cfg"
}
cfg S s.dat 1000 4.0 1.0 3 2 .true.
cfg M m.dat 200 4.0 1.0 1 0 .false.
cfg W w.dat 120 2.0 0.5 5 4 .true.
cfg R m.dat 51 6.0 2.0 2 1 .true.
cfg L l.dat 1000 4.0 1.0 3 2 .true.
strip() { grep -v 'Elapsed time' "$1"; }
bad=0
for c in S M W R L; do
  for t in "$@"; do
    sed "s/OUT/$c-ref.out/" $c.cfg > run.cfg
    VESPRA_SEED=12345 VESPRA_THREADS=$t "$other" run.cfg > /dev/null
    for p in $paths; do
      sed "s/OUT/$c-$p.out/" $c.cfg > run.cfg
      VESPRA_SEED=12345 VESPRA_THREADS=$t "$runpath" "$p" run.cfg > /dev/null
      if [ "$(strip $c-ref.out | md5sum)" = "$(strip $c-$p.out | md5sum)" ]; then r=same; else r=DIFFERENT; bad=1; fi
      echo "case $c threads $t path $p: $r"
    done
  done
done
exit $bad
