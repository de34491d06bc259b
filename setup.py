# SPDX-License-Identifier: MIT
"""The compiled part of the Python module, vespra._core, built by the
project's CMake for the interpreter that runs this build (a venv's, too),
and the distribution's version, read from project(VERSION) of
CMakeLists.txt. pyproject.toml holds the rest of the metadata."""

import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(\s*vespra\s+VERSION\s+([0-9][0-9.]*)", text, re.MULTILINE)
    if not found:
        raise RuntimeError("CMakeLists.txt names no project(vespra VERSION ...)")
    return found.group(1)


class CMakeBuild(build_ext):
    """Configures the module alone (VESPRA_PYTHON_ONLY) and builds its
    target; the package's Python files come from src/python as usual."""

    def build_extension(self, ext):
        cmake = shutil.which("cmake")
        if cmake is None:
            raise RuntimeError("building vespra needs CMake 3.25 or later on the path (Debian: apt-get install cmake)")
        # One build tree per interpreter, kept between builds so that a second
        # one only relinks.
        tag = hashlib.sha256(sys.executable.encode()).hexdigest()[:10]
        tree = pathlib.Path(self.build_temp).resolve() / f"cmake-{tag}"
        configure = [cmake, "-S", str(ROOT), "-B", str(tree), "-DVESPRA_PYTHON_ONLY=ON",
                     f"-DPython_EXECUTABLE={sys.executable}",
                     f"-DCMAKE_BUILD_TYPE={'Debug' if self.debug else 'Release'}"]
        try:
            # pybind11 of the build's environment (Debian's python3-pybind11, or
            # pip's), else CMake looks in the system's places (pybind11-dev).
            import pybind11
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass
        subprocess.run(configure, check=True)
        build = [cmake, "--build", str(tree), "--target", "vespra_python", "--parallel"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build.append(str(len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1))
        subprocess.run(build, check=True)
        built = sorted((tree / "python" / "vespra").glob("_core*"))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build left {len(built)} compiled modules in {tree / 'python' / 'vespra'}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(version=project_version(), ext_modules=[Extension("vespra._core", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
