#!/usr/bin/env bash
# Installs what the fuzz targets need, when missing: clang and its
# compiler-rt (libFuzzer and the sanitizer runtimes) from Debian's packages.
# Only for fuzzing; the ordinary build and tests need none of it.
set -euo pipefail
need=()
command -v clang++ >/dev/null 2>&1 || need+=(clang)
dpkg -s libclang-rt-dev >/dev/null 2>&1 || need+=(libclang-rt-dev)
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
