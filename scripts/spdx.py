#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks (default) or adds (--apply) the SPDX licence line of every source
file git tracks: C++ sources and headers, CMake files, Python and shell
scripts, man-page templates. Data, corpora and JSON carry no comments and
are covered by LICENSE."""
import os
import subprocess
import sys

TAG = "SPDX-License-Identifier: MIT"


def comment_for(path, first_line):
    name = os.path.basename(path)
    if name.endswith((".cpp", ".h", ".hpp", ".cc")):
        return "// " + TAG
    if name == "CMakeLists.txt" or name.endswith((".cmake", ".py", ".pyi", ".sh")):
        return "# " + TAG
    if path.startswith("docs/man/") and name.endswith(".in"):
        return '.\\" ' + TAG
    if first_line.startswith("#!"):
        return "# " + TAG
    return None


def main():
    apply = "--apply" in sys.argv[1:]
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    try:
        listed = subprocess.run(["git", "ls-files", "-z"], capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        print("skipped: not a git checkout, so no list of the sources")
        return 77
    missing = []
    for path in filter(None, listed.decode().split("\0")):
        if not os.path.isfile(path) or "/corpus/" in path or "/regressions/" in path:
            continue
        with open(path, "rb") as f:
            data = f.read()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            continue
        lines = text.split("\n")
        line = comment_for(path, lines[0])
        if line is None or TAG in "\n".join(lines[:5]):
            continue
        missing.append(path)
        if apply:
            at = 1 if lines[0].startswith("#!") else 0
            lines.insert(at, line)
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write("\n".join(lines))
    for path in missing:
        print(("added: " if apply else "no licence line: ") + path)
    if missing and not apply:
        print(f"{len(missing)} files lack '{TAG}' (run scripts/spdx.py --apply)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
