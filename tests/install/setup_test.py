#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs scripts/setup.sh against stand-ins for dpkg-query, apt-get and sudo
(first on PATH), which report chosen packages as missing and a chosen plan
for apt, and log every apt-get call: the script must install only what is
missing, say beforehand what and how much, never upgrade an installed
package unless allowed, and change nothing in a dry run.

    setup_test.py scripts/setup.sh WORK_DIR
"""
import os
import pathlib
import re
import shutil
import stat
import subprocess
import sys

FAKE_DPKG_QUERY = """#!/bin/sh
# dpkg-query -W -f=... PACKAGE: installed unless named in $FAKE_MISSING.
for p in "$@"; do pkg=$p; done
case " $FAKE_MISSING " in *" $pkg "*) exit 1 ;; esac
printf 'install ok installed'
"""
FAKE_APT_GET = """#!/bin/sh
echo "apt-get $*" >> "$FAKE_LOG"
case " $* " in
  *" -s "*) cat "$FAKE_PLAN" ;;
  *" --print-uris "*) echo "'http://deb/x.deb' x.deb 2500000 MD5Sum:0"; echo "'http://deb/y.deb' y.deb 1500000 MD5Sum:0" ;;
esac
"""
FAKE_SUDO = """#!/bin/sh
[ "$1" = env ] && shift && while [ "${1#*=}" != "$1" ]; do shift; done
exec "$@"
"""
NEW_ONLY = "Inst lintian (2.116 Debian:12 [all])\nInst libfoo (1.0 Debian:12 [amd64])\n"
UPGRADE = NEW_ONLY + "Inst perl [5.36.0-7+deb12u2] (5.36.0-7+deb12u4 Debian-Security:12 [amd64])\n"
REMOVAL = NEW_ONLY + "Remv oldtool [0.9]\n"

# (what, arguments, environment, missing packages, apt's plan,
#  exit status, installed?, texts the output must hold)
CASES = [
    ("nothing missing", [], {}, "", NEW_ONLY, 0, False, ["nothing to install"]),
    ("a missing package", [], {}, "lintian", NEW_ONLY, 0, True,
     ["missing: lintian", "2 new package(s)", "0 upgrade(s)", "about 4 MB to download"]),
    ("an upgrade it needs", [], {}, "lintian", UPGRADE, 1, False,
     ["perl 5.36.0-7+deb12u2 -> 5.36.0-7+deb12u4", "--allow-upgrades"]),
    ("a removal it needs", [], {}, "lintian", REMOVAL, 1, False, ["oldtool 0.9 -> removed"]),
    ("an upgrade allowed", ["--allow-upgrades"], {}, "lintian", UPGRADE, 0, True, ["1 upgrade(s)"]),
    ("an upgrade allowed by the environment", [], {"VESPRA_ALLOW_UPGRADES": "1"}, "lintian", UPGRADE, 0, True, []),
    ("a dry run", ["-n"], {}, "lintian", UPGRADE, 0, False, ["would be upgraded", "about 4 MB"]),
    ("a group left out", [], {"VESPRA_SKIP_PACKAGE": "1"}, "lintian", NEW_ONLY, 0, False, ["nothing to install"]),
    ("a group asked for", ["--with", "cross"], {}, "g++-aarch64-linux-gnu", NEW_ONLY, 0, True, []),
    ("a group not asked for", [], {}, "g++-aarch64-linux-gnu", NEW_ONLY, 0, False, ["nothing to install"]),
    ("an unknown group", ["--only", "nonsense"], {}, "lintian", NEW_ONLY, 1, False, ["unknown group 'nonsense'"]),
]


def main():
    setup, work = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    fake = work / "bin"
    fake.mkdir(parents=True)
    # The commands that stand for a package (PACKAGE:COMMAND, a chromium
    # installed some other way) are there too, so that what the machine has
    # installed changes nothing: which packages are missing is the fake
    # dpkg-query's word alone.
    commands = {item.split(":", 1)[1] for group in re.findall(r'^packages_\w+="([^"]*)"', setup.read_text(), re.M)
                for item in group.split() if ":" in item}
    stand_ins = [(name, "#!/bin/sh\nexit 0\n") for name in sorted(commands)]
    for name, text in [("dpkg-query", FAKE_DPKG_QUERY), ("apt-get", FAKE_APT_GET), ("sudo", FAKE_SUDO)] + stand_ins:
        (fake / name).write_text(text)
        (fake / name).chmod(stat.S_IRWXU)
    failures = []
    for what, args, env, missing, plan, status, installs, says in CASES:
        log, planfile = work / "apt.log", work / "plan"
        log.write_text("")
        planfile.write_text(plan)
        environment = {k: v for k, v in os.environ.items()
                       if not k.startswith("VESPRA_SKIP_") and k != "VESPRA_ALLOW_UPGRADES"}
        environment.update(env, PATH=f"{fake}:{os.environ['PATH']}", FAKE_MISSING=missing,
                           FAKE_LOG=str(log), FAKE_PLAN=str(planfile))
        run = subprocess.run(["bash", str(setup), *args], env=environment, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True)
        out = run.stdout + run.stderr
        calls = log.read_text().splitlines()
        installed = [c for c in calls if " install " in f" {c} " and " -s " not in f" {c} "
                     and "--print-uris" not in c]
        problems = []
        if run.returncode != status:
            problems.append(f"exit status {run.returncode}, expected {status}")
        if bool(installed) != installs:
            problems.append(f"install calls {installed}")
        for c in installed:
            if "--no-upgrade" not in c or f" {missing}" not in c:
                problems.append(f"installs with '{c}'")
        if "-n" in args and any(" update" in c for c in calls):
            problems.append("a dry run updated the package lists")
        if not missing.strip() and calls:
            problems.append(f"apt-get called with nothing missing: {calls}")
        for text in says:
            if text not in out:
                problems.append(f"does not say {text!r}")
        if problems:
            failures.append(f"{what}: " + "; ".join(problems) + "\n" + out)
    shutil.rmtree(work)
    if failures:
        print("\n".join(failures))
        return 1
    print(f"setup.sh: {len(CASES)} cases")
    return 0


if __name__ == "__main__":
    sys.exit(main())
