# SPDX-License-Identifier: MIT
"""scripts/calibrate.py --table on the built program at a small setting
(20 series per cell, nsim 200), with envelopes wide enough for its sampling
error and narrow enough to catch a level that means something else: the
per-frequency levels near 5 %, the family-wise level passed by at most a
quarter of pure-noise spectra, the calibrated runs test where it is valid
rejecting rarely, the prescribed one stated only there."""

import subprocess
import sys

script, vespra = sys.argv[1], sys.argv[2]
out = subprocess.run([sys.executable, script, "--table", "--table-series", "20", "--nsim", "200", "--vespra", vespra],
                     capture_output=True, text=True, check=True).stdout
cells = {}
for line in out.splitlines():
    words = line.split()
    if len(words) == 8 and words[0].isdigit():
        cells[(int(words[0]), words[1])] = words[2:]
expected = {(n, w) for n in (300, 500, 2000) for w in ("rectangular", "Hanning")}
assert set(cells) == expected, out
failures = []
for (n, window), (chi, mc, crit, fw, runs, runscal) in cells.items():
    def check(name, value, lo, hi):
        if not lo <= float(value) <= hi:
            failures.append("N %d %s: %s = %s outside [%g, %g]" % (n, window, name, value, lo, hi))
    check("chi2_95 per frequency", chi, 0.025, 0.08)
    check("mc_95 per frequency", mc, 0.025, 0.10)
    check("critical per spectrum", crit, 0.0, 1.0)
    check("family-wise 95 per spectrum", fw, 0.0, 0.25)
    if window == "rectangular":
        check("calibrated runs test rejection", runscal, 0.0, 0.30)
        check("prescribed runs test rejection", runs, 0.0, 1.0)
    elif runs != "-":
        failures.append("N %d %s: the prescribed runs test is stated where it is not valid" % (n, window))
if failures:
    sys.exit("\n".join(failures) + "\n" + out)
print(out)
