# SPDX-License-Identifier: MIT
"""Results as values: they pickle and copy whole (the copy writes the same
file), cannot be changed, name their series, and write() fails as the
system says."""

import copy
import errno
import os
import pickle

import numpy as np
import pytest

import vespra
from conftest import record, run_program


@pytest.fixture(scope="module")
def made(tmp_path_factory):
    t, x = record(n=180, seed=4)
    d = tmp_path_factory.mktemp("made")
    prog = run_program(d / "program", t, x, seed=9, nsim=30, ofac=2.0, n50=2, iwin=1, mctest=True)
    return {
        "analysed": vespra.analyse(t, x, nsim=30, ofac=2.0, n50=2, window=1, mctest=True, seed=9, name="data.dat"),
        "analysed, runs test": vespra.analyse(t, x, nsim=20, ofac=1.0, n50=1, seed=3),
        "read": vespra.read(prog),
    }, prog


ROUND_TRIPS = {
    "pickle": lambda r: pickle.loads(pickle.dumps(r)),
    "pickle protocol 2": lambda r: pickle.loads(pickle.dumps(r, protocol=2)),
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
}


@pytest.mark.parametrize("how", ROUND_TRIPS)
@pytest.mark.parametrize("which", ["analysed", "analysed, runs test", "read"])
def test_a_copied_result_writes_the_same_bytes_and_holds_the_same_values(made, tmp_path, how, which):
    r = made[0][which]
    c = ROUND_TRIPS[how](r)
    r.write(tmp_path / "r.out")
    c.write(tmp_path / "c.out")
    assert open(tmp_path / "c.out", "rb").read() == open(tmp_path / "r.out", "rb").read()
    assert set(vars(c)) == set(vars(r))
    for k, v in vars(r).items():
        if isinstance(v, np.ndarray):
            assert np.array_equal(getattr(c, k), v) and not getattr(c, k).flags.writeable, k
        elif k != "_native":
            assert getattr(c, k) == v, k
    assert repr(c) == repr(r)


def test_the_named_analysis_writes_the_programs_file_elapsed_time_aside(made, tmp_path):
    results, prog = made
    results["analysed"].write(tmp_path / "python.out")
    lines = open(tmp_path / "python.out").read().split("\n")
    want = open(prog).read().split("\n")
    differ = [i for i, (a, b) in enumerate(zip(lines, want)) if a != b]
    assert len(lines) == len(want)
    assert all(want[i].startswith(" # Elapsed time [s] = ") for i in differ)
    assert " # File = data.dat" in lines


@pytest.mark.parametrize("name", ["freq", "tau", "file", "gxx_corr", "window", "something_new"])
def test_a_result_is_read_only(made, name):
    r = made[0]["analysed"]
    before = repr(r)
    with pytest.raises(AttributeError, match=r"read-only.*name="):
        setattr(r, name, 5)
    with pytest.raises(AttributeError, match="read-only"):
        delattr(r, name)
    with pytest.raises(ValueError, match="read-only"):
        r.gxx_corr[0] = 1.0
    assert repr(r) == before


# Where write() fails: the system's errno, the name it was given.
def _unwritable(tmp_path):
    d = tmp_path / "ro"
    d.mkdir()
    d.chmod(0o500)
    return d / "r.out"


WRITE_FAULTS = {
    "no such directory": (lambda p: p / "none" / "r.out", errno.ENOENT),
    "a directory": (lambda p: p, errno.EISDIR),
    "not a directory": (lambda p: (p / "file").write_text("") or p / "file" / "r.out", errno.ENOTDIR),
}
if os.geteuid() != 0:
    WRITE_FAULTS["no permission"] = (_unwritable, errno.EACCES)


@pytest.mark.parametrize("fault", WRITE_FAULTS)
def test_a_failed_write_says_errno_and_file_name(made, tmp_path, fault):
    make, code = WRITE_FAULTS[fault]
    path = make(tmp_path)
    with pytest.raises(OSError) as caught:
        made[0]["analysed"].write(path)
    assert caught.value.errno == code and caught.value.filename == str(path)
    assert isinstance(caught.value, OSError)


def test_the_result_format_error_is_the_packages(tmp_path):
    (tmp_path / "x.out").write_text("not a result\n")
    with pytest.raises(vespra.ResultFormatError, match="x.out"):
        vespra.read(tmp_path / "x.out")
    assert issubclass(vespra.ResultFormatError, ValueError) and "ResultFormatError" in vespra.__all__


def test_a_report_state_that_does_not_read_back_stays_unwritable_with_its_reason(tmp_path):
    # What a result holding a value that is not a finite number pickles to:
    # its copies refuse write() as the original does, and say why.
    a = vespra._core.Analysis.__new__(vespra._core.Analysis)
    a.__setstate__(b"not a result file\n")
    for c in (a, pickle.loads(pickle.dumps(a)), pickle.loads(pickle.dumps(pickle.loads(pickle.dumps(a))))):
        with pytest.raises(ValueError, match="^the pickled result:1: not a result file"):
            vespra._core.write(c, str(tmp_path / "r.out"), "", 0)
    assert not (tmp_path / "r.out").exists()
