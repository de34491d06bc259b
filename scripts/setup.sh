#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building, testing and packaging need,
# when they are missing. It installs nothing that is there already, never
# upgrades an installed package unless allowed, and says what it will
# install and how much it downloads before it starts. `setup.sh --help`
# lists the groups of packages and the switches.
set -euo pipefail

# The groups of packages. Each entry is a Debian package, or PACKAGE:COMMAND
# when a COMMAND on the path is as good as the package (a chromium or clang
# installed some other way). To add a group: a line in `groups`, its
# packages in `packages_<name>`, and a line of its help in `about_<name>`.
# Groups marked "on" are installed by default, the others only on request.
groups=(
  "base on"
  "browser on"
  "python on"
  "package on"
  "cross off"
  "fuzz off"
  "bench off"
)
packages_base="cmake g++ libfftw3-dev libgtest-dev libgmock-dev python3 python3-pandas python3-yaml strace"
about_base="building and the tests (fftw: the non-uniform FFT mode; pandas, yaml: README, citation tests; strace: a signal held over the rename)"
packages_browser="chromium:chromium fonts-dejavu-core librsvg2-bin:rsvg-convert"
about_browser="the tests that render the picture, and vespra-plot --png"
packages_python="python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-matplotlib python3-venv python3-setuptools python3-wheel python3-wheel-whl python3-build python3-xarray python3-distributed mypy"
about_python="the Python module, its tests and its pip install and wheel (offline)"
packages_package="dpkg-dev groff-base:groff lintian"
about_package="the Debian package's dependencies, man-page and lintian checks"
packages_cross="g++-aarch64-linux-gnu"
about_cross="the aarch64 cross compiler, for the build on another processor"
packages_fuzz="clang:clang++ libclang-rt-dev"
about_fuzz="clang with libFuzzer and the sanitizers, for the fuzz targets"
packages_bench="python3-astropy"
about_bench="astropy's approximate Lomb-Scargle, which bench/nufft_runs.sh compares"

usage() {
  cat <<EOF
usage: scripts/setup.sh [OPTIONS]

Installs the Debian packages that are missing from the groups below (as
root, or through sudo). Packages already installed are left as they are;
when installing a missing one would upgrade an installed package, the script
names the upgrades and asks on a terminal, and stops elsewhere, unless
upgrades are allowed.

Groups (default: those marked 'on'):
EOF
  local entry name state about packages
  for entry in "${groups[@]}"; do
    read -r name state <<<"$entry"
    about=about_$name packages=packages_$name
    printf '  %-8s %-3s %s\n' "$name" "$state" "${!about}"
    sed 's/:[^ ]*//g' <<<"${!packages}" | fold -s -w 64 | sed 's/ *$//; s/^/               /'
  done
  cat <<EOF

Options:
  --only G[,G...]     install only these groups
  --with G[,G...]     add groups to the default ones
  --without G[,G...]  leave groups out
  --browser-only      the same as --only browser
  --fuzz-only         the same as --only fuzz
  --allow-upgrades    allow the upgrades that the missing packages need
  -n, --dry-run       say what would be installed and downloaded, and stop
  -h, --help          print this text

Environment:
  VESPRA_SKIP_BROWSER=1     leave the browser group out (the rendering tests
                            then skip themselves when given the same variable)
  VESPRA_SKIP_<GROUP>=1     leave any group out, e.g. VESPRA_SKIP_PYTHON=1
  VESPRA_ALLOW_UPGRADES=1   the same as --allow-upgrades
EOF
}

die() { echo "setup.sh: $*" >&2; exit 1; }

known() {
  local entry
  for entry in "${groups[@]}"; do [ "${entry%% *}" = "$1" ] && return 0; done
  return 1
}

declare -A chosen=()
for entry in "${groups[@]}"; do
  read -r name state <<<"$entry"
  [ "$state" = on ] && chosen[$name]=1
done
only=""
dryrun=0
allow=${VESPRA_ALLOW_UPGRADES:-0}
pick() {  # pick on|off LIST
  local g
  for g in ${2//,/ }; do
    known "$g" || die "unknown group '$g' (setup.sh --help lists them)"
    if [ "$1" = on ]; then chosen[$g]=1; else unset "chosen[$g]"; fi
  done
}
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) usage; exit 0 ;;
    -n|--dry-run) dryrun=1 ;;
    --allow-upgrades) allow=1 ;;
    --browser-only) only=browser ;;
    --fuzz-only) only=fuzz ;;
    --only|--with|--without)
      [ $# -ge 2 ] || die "$1 needs a list of groups"
      case $1 in
        --only) only=$2 ;;
        --with) pick on "$2" ;;
        --without) pick off "$2" ;;
      esac
      shift ;;
    *) die "unknown option '$1' (setup.sh --help lists them)" ;;
  esac
  shift
done
if [ -n "$only" ]; then
  chosen=()
  pick on "$only"
else
  # The environment leaves groups out only of the default choice; --only
  # asks for a group by name.
  for entry in "${groups[@]}"; do
    name=${entry%% *}
    skip=VESPRA_SKIP_${name^^}
    [ "${!skip:-}" = 1 ] && unset "chosen[$name]"
  done
fi

need=()
for entry in "${groups[@]}"; do
  name=${entry%% *}
  [ -n "${chosen[$name]:-}" ] || continue
  packages=packages_$name
  for item in ${!packages}; do
    pkg=${item%%:*}
    cmd=${item#*:}
    [ "$cmd" != "$item" ] && command -v "$cmd" >/dev/null 2>&1 && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q ' installed$' && continue
    need+=("$pkg")
  done
done
if [ ${#need[@]} -eq 0 ]; then
  names=()
  for entry in "${groups[@]}"; do [ -n "${chosen[${entry%% *}]:-}" ] && names+=("${entry%% *}"); done
  echo "setup.sh: nothing to install (groups: ${names[*]})"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  asroot=()
elif command -v sudo >/dev/null 2>&1; then
  asroot=(sudo)
elif [ "$dryrun" = 0 ]; then
  die "missing packages: ${need[*]} (run as root or install them: apt-get install --no-install-recommends ${need[*]})"
fi

install_opts=(--no-install-recommends --no-upgrade -o DPkg::Lock::Timeout=300)
echo "setup.sh: missing: ${need[*]}"
if [ "$dryrun" = 0 ]; then
  # The lists tell what is there and how large it is; on a fresh machine
  # they are themselves a download of some tens of MB.
  echo "setup.sh: updating the package lists (apt-get update)"
  "${asroot[@]}" apt-get update -qq
fi

# What apt would do, from a simulation: "Inst NAME (NEW ...)" installs,
# "Inst NAME [OLD] (NEW ...)" upgrades an installed package.
if ! plan=$(apt-get install -s "${install_opts[@]}" "${need[@]}" 2>&1); then
  die "apt-get cannot install ${need[*]}:"$'\n'"$plan"
fi
new=$(awk '$1 == "Inst" && $3 !~ /^\[/ {n++} END {print n + 0}' <<<"$plan")
upgrades=$(awk '$1 == "Inst" && $3 ~ /^\[/ {gsub(/[][]/, "", $3); gsub(/\(/, "", $4); print "  " $2 " " $3 " -> " $4}
                 $1 == "Remv" {gsub(/[][]/, "", $3); print "  " $2 " " $3 " -> removed"}' <<<"$plan")
bytes=$(apt-get install -qq --print-uris -y "${install_opts[@]}" "${need[@]}" 2>/dev/null \
  | awk '{s += $3} END {printf "%.0f", s}')
nup=$(grep -c . <<<"$upgrades" || true)
echo "setup.sh: will install ${need[*]}: $new new package(s) with their dependencies," \
  "$nup upgrade(s) or removal(s) of installed ones, about $(( (bytes + 500000) / 1000000 )) MB to download"
if [ "$nup" -gt 0 ]; then
  echo "setup.sh: these installed packages would be upgraded or removed:"
  echo "$upgrades"
  if [ "$allow" != 1 ] && [ "$dryrun" = 0 ]; then
    if [ -t 0 ]; then
      read -r -p "setup.sh: go ahead? [y/N] " answer
      case $answer in y|Y|yes) allow=1 ;; esac
    fi
    [ "$allow" = 1 ] || die "nothing installed: installing ${need[*]} needs the changes above; allow them with --allow-upgrades (or VESPRA_ALLOW_UPGRADES=1), install by hand, or leave the group out (--without GROUP)"
  fi
fi
[ "$dryrun" = 1 ] && exit 0

"${asroot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${install_opts[@]}" "${need[@]}"
for entry in "${groups[@]}"; do
  name=${entry%% *}
  [ -n "${chosen[$name]:-}" ] || continue
  packages=packages_$name
  for item in ${!packages}; do
    cmd=${item#*:}
    if [ "$cmd" != "$item" ] && ! command -v "$cmd" >/dev/null 2>&1; then
      die "$cmd is still missing after the install of ${item%%:*}"
    fi
  done
done
echo "setup.sh: installed ${need[*]}"
