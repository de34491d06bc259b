#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the release configuration and prints the speed figures with their
# targets, then (where the build has FFTW) the non-uniform FFT mode against
# the exact path. Usage: bench/run.sh [repeats]   (default 5)
set -e
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target bench_speed vespra >/dev/null
build/release/bench/bench_speed "$@"
if cmake --build --preset release --target bench_nufft >/dev/null 2>&1; then
  build/release/bench/bench_nufft
fi
