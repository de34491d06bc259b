#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (preset fuzz, clang) and runs each for the
# given number of seconds (default 60), starting from its seed corpus under
# tests/fuzz/corpus. New inputs collect in build/fuzz/corpus/<target>;
# an input that crashes a target is kept in build/fuzz/findings/ and makes
# the script fail: copy it to tests/fuzz/regressions/<target>/ so that the
# ordinary tests replay it, then mend the code.
#   scripts/fuzz.sh [seconds] [target...]     targets: config data format plot
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(config data format plot)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

status=0
for t in "${targets[@]}"; do
  # Absolute paths: the targets work in a scratch directory of their own.
  work=$PWD/build/fuzz/corpus/$t
  findings=$PWD/build/fuzz/findings/$t
  mkdir -p "$work" "$findings"
  seeds=("$PWD/tests/fuzz/corpus/$t")
  [ -d tests/fuzz/regressions/$t ] && seeds+=("$PWD/tests/fuzz/regressions/$t")
  log=build/fuzz/$t.log
  if build/fuzz/tests/fuzz/fuzz_$t -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$work" "${seeds[@]}" >"$log" 2>&1; then
    result=ok
  else
    result=FINDING
    status=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  echo "fuzz_$t: $result after ${seconds} s, $runs inputs, corpus $(ls "$work" | wc -l) files (log: $log)"
  [ "$result" = ok ] || ls "$findings"
done
exit $status
