#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the include graph of src/ between folders and fails (exit 1) on an
arrow from any other folder into driver, or on a cycle of folders. The
faces above the driver (the Python module) may include it, and nothing may
include them.

A folder is a directory holding sources (driver, other/NRUTIL, ...); an arrow
A -> B means a file of A includes "B/<file>". Usage: includegraph.py [root]
"""
import os
import re
import sys

FACES = {"python"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folders_and_arrows(src):
    arrows = {}  # (from, to) -> list of "file -> include"
    folders = set()
    for dirpath, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            folder = os.path.relpath(dirpath, src)
            folders.add(folder)
            with open(path, encoding="utf-8") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if os.path.isfile(os.path.join(src, target)):
                        to = os.path.dirname(target)
                    elif os.path.isfile(os.path.join(dirpath, target)):
                        to = os.path.relpath(os.path.dirname(os.path.join(dirpath, target)), src)
                    else:
                        continue  # not a file of src/
                    if to != folder:
                        arrows.setdefault((folder, to), []).append(
                            f"{os.path.relpath(path, src)} -> {target}")
    return sorted(folders), arrows


def cycles(folders, arrows):
    """Strongly connected components of more than one folder (Tarjan)."""
    succ = {f: sorted(b for (a, b) in arrows if a == f) for f in folders}
    index, low, stack, onstack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        onstack.add(v)
        for w in succ.get(v, []):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in onstack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                onstack.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                found.append(sorted(comp))

    for f in folders:
        if f not in index:
            visit(f)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    src = os.path.join(root, "src")
    folders, arrows = folders_and_arrows(src)

    print("Include graph of src/ (folder -> folders it includes):")
    for f in folders:
        targets = sorted(b for (a, b) in arrows if a == f)
        print(f"  {f} -> {', '.join(targets) if targets else '(nothing)'}")

    bad = []
    for (a, b), files in sorted(arrows.items()):
        if b == "driver" and a not in FACES:
            bad.append(f"arrow into driver from {a}:\n" + "\n".join("    " + x for x in files))
        if b in FACES:
            bad.append(f"arrow into the face {b} from {a}:\n" + "\n".join("    " + x for x in files))
    for comp in cycles(folders, arrows):
        lines = [f"cycle of folders: {' <-> '.join(comp)}"]
        for (a, b), files in sorted(arrows.items()):
            if a in comp and b in comp:
                lines += ["    " + x for x in files]
        bad.append("\n".join(lines))
    for b in bad:
        print("error: " + b, file=sys.stderr)
    if bad:
        return 1
    print("No arrow into driver but from " + ", ".join(sorted(FACES)) + ", none into it, no cycle.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
