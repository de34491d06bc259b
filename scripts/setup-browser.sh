#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs only what the rendering tests of vespra-plot need, when missing.
exec bash "$(dirname "$0")/setup.sh" --browser-only
