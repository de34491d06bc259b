#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the release configuration and prints the speed figures with their
# targets. Usage: bench/run.sh [repeats]   (default 5)
set -e
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target bench_speed vespra >/dev/null
exec build/release/bench/bench_speed "$@"
