#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test workflow on a fresh Debian machine: installs what building
# and testing need when it is missing (scripts/setup.sh: Debian packages, as
# root or through sudo, never an upgrade without consent), checks that the
# include arrows of src/ point one way, then builds everything and runs every
# test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python3 scripts/includegraph.py
cmake --workflow --preset test
