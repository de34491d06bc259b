#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing:
# the compiler, CMake, GoogleTest, Google Benchmark, Python (for the check of
# the include graph) with numpy and pandas (for the test that runs the
# README's lines that read a result), and the headless-capable chromium with
# a font that has the plot's glyphs (Greek letters, superscripts) and
# rsvg-convert (which vespra-plot --png runs) for the tests that render
# vespra-plot's picture; these are left out with VESPRA_SKIP_BROWSER=1, and
# are all that --browser-only installs. --fuzz-only installs clang and its
# compiler-rt (libFuzzer and the sanitizer runtimes), which only the fuzz
# targets need. Installing needs root, or sudo.
set -euo pipefail
mode=${1:-}
need=()
if [ -z "$mode" ]; then
  for pkg in cmake g++ libgtest-dev libgmock-dev libbenchmark-dev python3 python3-pandas; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
  done
fi
if [ "$mode" = --fuzz-only ]; then
  command -v clang++ >/dev/null 2>&1 || need+=(clang)
  dpkg -s libclang-rt-dev >/dev/null 2>&1 || need+=(libclang-rt-dev)
fi
if { [ -z "$mode" ] && [ "${VESPRA_SKIP_BROWSER:-}" != 1 ]; } || [ "$mode" = --browser-only ]; then
  command -v chromium >/dev/null 2>&1 || need+=(chromium)
  dpkg -s fonts-dejavu-core >/dev/null 2>&1 || need+=(fonts-dejavu-core)
  command -v rsvg-convert >/dev/null 2>&1 || need+=(librsvg2-bin)
fi
[ ${#need[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  asroot=()
elif command -v sudo >/dev/null 2>&1; then
  asroot=(sudo)
else
  echo "missing packages: ${need[*]} (run as root or install them: apt-get install ${need[*]})" >&2
  exit 1
fi
"${asroot[@]}" apt-get update
"${asroot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
if [[ " ${need[*]} " == *" chromium "* ]] && ! command -v chromium >/dev/null 2>&1; then
  echo "chromium is still missing after the install" >&2
  exit 1
fi
if [[ " ${need[*]} " == *" librsvg2-bin "* ]] && ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "rsvg-convert is still missing after the install" >&2
  exit 1
fi
