#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the fuzz targets need, when missing: clang and its
# compiler-rt (libFuzzer and the sanitizer runtimes) from Debian's packages.
# Only for fuzzing; the ordinary build and tests need none of it.
exec bash "$(dirname "$0")/setup.sh" --fuzz-only
