# SPDX-License-Identifier: MIT
"""pip's route to the module, offline, on a copy of the source tree: into a
venv (--system-site-packages, for numpy) with --no-build-isolation, and with
an isolated build from Debian's wheels of setuptools and wheel; then
`python -m build` makes the source distribution and the wheel. Each install
must import from the venv, carry the project's version in
`vespra.__version__` and in the distribution's metadata, and compute what
the build tree's module computes, bit for bit.

    pip_install_test.py SOURCE_DIR WORK_DIR VERSION

Run by the interpreter whose build tree's module is on PYTHONPATH. Exits 77
(skipped) when the packages of this route are missing.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tarfile
import zipfile

import numpy as np

SOURCE, WORK, VERSION = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
DEBIAN_WHEELS = pathlib.Path("/usr/share/python-wheels")

# Run by an interpreter: the module's file, its two versions, and a small
# analysis saved for comparison.
PROBE = """
import importlib.metadata, sys
import numpy as np
import vespra
t = np.sort(np.random.default_rng(4).uniform(0.0, 300.0, 150))
x = np.sin(t / 7.0) + np.random.default_rng(5).standard_normal(150)
r = vespra.analyse(t, x, nsim=40, ofac=2.0, n50=2, seed=9, threads=2)
np.save(sys.argv[1], np.stack([r.freq, r.gxx_corr, r.gred_th]))
print(vespra.__file__)
print(vespra.__version__)
try:
    print(importlib.metadata.version("vespra"))
except importlib.metadata.PackageNotFoundError:  # the build tree's module
    print("no distribution")
"""


def skip(why):
    print(f"skipped: {why}; scripts/setup.sh installs what this needs")
    sys.exit(77)


def run(what, *command, **kwargs):
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True, env=ENV, **kwargs)
    if done.returncode != 0:
        sys.exit(f"{what} failed ({done.returncode}):\n{done.stdout[-4000:]}\n{done.stderr[-4000:]}")
    return done.stdout


def expected():
    """The probe's numbers from the build tree's module (on PYTHONPATH)."""
    done = subprocess.run([sys.executable, "-c", PROBE, str(WORK / "expected.npy")], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"the build tree's module failed the probe:\n{done.stderr[-4000:]}")
    return np.load(WORK / "expected.npy")


def check_venv(what, venv):
    python = venv / "bin" / "python"
    out = run(f"{what}: import vespra", python, "-c", PROBE, WORK / "probe.npy", cwd=WORK).splitlines()
    module, version, metadata = out[-3:]
    if not pathlib.Path(module).resolve().is_relative_to(venv.resolve()):
        sys.exit(f"{what}: vespra was imported from {module}, not from the venv {venv}")
    if version != VERSION or metadata != VERSION:
        sys.exit(f"{what}: vespra.__version__ is {version!r}, the metadata's {metadata!r}; the project is {VERSION!r}")
    if not np.array_equal(np.load(WORK / "probe.npy"), EXPECTED):
        sys.exit(f"{what}: the installed module's analysis differs from the build tree's")
    print(f"{what}: imports vespra {version} from {pathlib.Path(module).parent}")


for module in ("venv", "ensurepip", "setuptools", "wheel", "build"):
    try:
        __import__(module)
    except ImportError:
        skip(f"Python's {module} missing")

# A copy of the sources, so that the builds leave nothing in the tree and
# two test runs do not share one.
shutil.rmtree(WORK, ignore_errors=True)
WORK.mkdir(parents=True)
tree = WORK / "source"
shutil.copytree(SOURCE, tree, ignore=lambda d, names: [
    n for n in names if n in (".git", "dist", "__pycache__") or n.endswith(".egg-info")
    or (pathlib.Path(d) == SOURCE and n.startswith("build"))])
ENV = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PIP_", "VIRTUAL_ENV"))}
ENV.update(PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
ENV.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
EXPECTED = expected()

venv = WORK / "venv"
run("python -m venv", sys.executable, "-m", "venv", "--system-site-packages", venv)
run("pip install --no-build-isolation", venv / "bin" / "python", "-m", "pip", "install", "--no-build-isolation",
    "--no-deps", tree)
check_venv("pip install --no-build-isolation", venv)

# pip's own isolated build, offline: its environment gets setuptools and
# wheel from Debian's wheels, and nothing of the system's site-packages.
if all(list(DEBIAN_WHEELS.glob(f"{name}-*.whl")) for name in ("setuptools", "wheel")):
    isolated = WORK / "venv-isolated"
    run("python -m venv", sys.executable, "-m", "venv", "--system-site-packages", isolated)
    run("pip install (isolated build)", isolated / "bin" / "python", "-m", "pip", "install", "--find-links",
        DEBIAN_WHEELS, tree)
    check_venv("pip install (isolated build)", isolated)
else:
    print(f"pip install (isolated build) left out: no wheels of setuptools and wheel in {DEBIAN_WHEELS}")

# The source distribution holds what the build needs; the wheel its module.
dist = WORK / "dist"
run("python -m build --sdist", venv / "bin" / "python", "-m", "build", "--no-isolation", "--sdist", "--outdir", dist,
    tree)
run("python -m build --wheel", venv / "bin" / "python", "-m", "build", "--no-isolation", "--wheel", "--outdir", dist,
    tree)
sdists = list(dist.glob(f"vespra-{VERSION}.tar.gz"))
wheels = list(dist.glob(f"vespra-{VERSION}-*.whl"))
if len(sdists) != 1 or len(wheels) != 1:
    sys.exit(f"python -m build made {sorted(p.name for p in dist.iterdir())}, not one sdist and one wheel of {VERSION}")
with tarfile.open(sdists[0]) as sdist:
    names = {n.split("/", 1)[1] for n in sdist.getnames() if "/" in n}
    wanted = {"PKG-INFO", "pyproject.toml", "setup.py", "CMakeLists.txt", "src/python/CMakeLists.txt",
              "src/python/module.cpp", "src/driver/CMakeLists.txt", "src/python/vespra/__init__.pyi"}
    if wanted - names:
        sys.exit(f"the source distribution lacks {sorted(wanted - names)}")
    info = sdist.extractfile(f"vespra-{VERSION}/PKG-INFO").read().decode()
if f"\nVersion: {VERSION}\n" not in info:
    sys.exit(f"the source distribution's PKG-INFO names another version:\n{info[:300]}")
with zipfile.ZipFile(wheels[0]) as wheel:
    names = wheel.namelist()
    metadata = wheel.read(f"vespra-{VERSION}.dist-info/METADATA").decode()
if f"\nVersion: {VERSION}\n" not in metadata:
    sys.exit(f"the wheel's METADATA names another version:\n{metadata[:300]}")
for wanted in ("vespra/__init__.py", "vespra/__init__.pyi", "vespra/py.typed"):
    if wanted not in names:
        sys.exit(f"the wheel lacks {wanted}: {names}")
if not any(n.startswith("vespra/_core.") and n.endswith(".so") for n in names):
    sys.exit(f"the wheel holds no compiled vespra/_core: {names}")
print(f"python -m build: {sdists[0].name}, {wheels[0].name}")
shutil.rmtree(WORK)
