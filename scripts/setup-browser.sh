#!/usr/bin/env bash
# Installs what the rendering test of vespra-plot needs, when missing:
# Debian's headless-capable chromium and a font with the glyphs the plot
# uses (Greek letters, superscripts). Installing needs root.
set -euo pipefail
need=()
command -v chromium >/dev/null 2>&1 || need+=(chromium)
dpkg -s fonts-dejavu-core >/dev/null 2>&1 || need+=(fonts-dejavu-core)
if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${need[*]} (run as root or install them: apt-get install ${need[*]})" >&2
  exit 1
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
command -v chromium >/dev/null 2>&1 || { echo "chromium is still missing after the install" >&2; exit 1; }
