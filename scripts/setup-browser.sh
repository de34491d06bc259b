#!/usr/bin/env bash
# Installs only what the rendering test of vespra-plot needs, when missing.
exec bash "$(dirname "$0")/setup.sh" --browser-only
