# SPDX-License-Identifier: MIT
"""vespra.read on result files the program wrote, on files that are not
result files, and what a read result offers: peaks, pandas, repr."""

import os
import re
import subprocess

import numpy as np
import pytest

import vespra
from conftest import program, record, run_program

# The settings of each case and what its header must then show.
CASES = {
    "mctest, estimated tau": dict(nsim=60, ofac=4.0, n50=3, iwin=2, mctest=True),
    "no mctest, prescribed rho": dict(nsim=40, ofac=2.0, n50=2, iwin=4, rhopre=0.6),
    "runs test valid": dict(nsim=30, ofac=1.0, n50=1, iwin=0),
}


def header_texts(path):
    """The header's `label = value` pairs, as text."""
    pairs = {}
    for line in open(path):
        m = re.match(r"^ # (.*?) = (.*)$", line.rstrip("\n"))
        if m:
            pairs.setdefault(m.group(1).strip(), m.group(2).strip())
    return pairs


@pytest.fixture(scope="module")
def results(tmp_path_factory):
    t, x = record(n=150, seed=3)
    return {case: run_program(tmp_path_factory.mktemp("run"), t, x, seed=11 + i, **cfg)
            for i, (case, cfg) in enumerate(CASES.items())}


@pytest.mark.parametrize("case", CASES)
def test_read_gives_every_column_and_header_quantity(results, case):
    cfg = CASES[case]
    path = results[case]
    r = vespra.read(path)

    table = np.loadtxt(path, comments="#")
    assert table.shape[1] == len(r.columns) == (14 if cfg.get("mctest") else 10)
    for k, name in enumerate(vespra.COLUMNS):
        if k < table.shape[1]:
            np.testing.assert_array_equal(getattr(r, name), table[:, k], err_msg=name)
            assert getattr(r, name).dtype == np.float64 and not getattr(r, name).flags.writeable
        else:
            assert getattr(r, name) is None
    assert r.freq[0] == 0.0 and len(r) == table.shape[0]

    h = header_texts(path)
    f32 = lambda key: float(np.float32(h[key]))  # noqa: E731
    assert (r.file, r.nsim, r.n50, r.iwin) == ("data.dat", cfg["nsim"], cfg["n50"], cfg["iwin"])
    assert r.mctest == cfg.get("mctest", False)
    assert (r.ofac, r.idum, r.window) == (cfg["ofac"], -(11 + list(CASES).index(case)), vespra.WINDOWS[cfg["iwin"]])
    assert r.variance == f32("Data variance (from data spectrum)")
    assert r.avg_dt == f32("Avg. dt")
    assert r.tau == f32("Avg. tau")
    assert r.dof == f32("Degrees of freedom")
    assert r.bandwidth == f32("6-dB Bandwidth")
    assert r.critical_level == f32("Critical false-alarm level (Varnelt, 1990)")
    assert r.critical_factor == f32("==> corresponding scaling factor for red noise")
    assert r.elapsed == int(h["Elapsed time [s]"])
    if "rhopre" in cfg:
        assert r.rho_prescribed and r.rho == r.rhopre == f32("PRESCRIBED avg. autocorr. coeff., rho")
    else:
        assert not r.rho_prescribed and r.rhopre is None and r.rho == f32("Avg. autocorr. coeff., rho")
    valid = cfg["iwin"] == 0 and cfg["ofac"] == 1.0 and cfg["n50"] == 1
    assert r.runs_test_valid == valid
    if valid:
        assert (r.rcritlo, r.rcrithi, r.r_test) == (int(h["5-% acceptance region: rcritlo"]), int(h["rcrithi"]),
                                                   int(h["r_test"]))
        assert "runs test r_test=" in repr(r)
    else:
        assert r.r_test is r.rcritlo is r.rcrithi is None
        assert "runs test not valid" in repr(r)
    assert f"nsim={cfg['nsim']}" in repr(r) and f"idum={r.idum}" in repr(r)


def test_to_pandas_holds_the_columns_and_the_header(results):
    pd = pytest.importorskip("pandas")
    r = vespra.read(results["mctest, estimated tau"])
    df = r.to_pandas()
    assert isinstance(df, pd.DataFrame) and list(df.columns) == list(vespra.COLUMNS[1:]) + ["period"]
    assert df.index.name == "freq"
    np.testing.assert_array_equal(df.index.to_numpy(), r.freq)
    np.testing.assert_array_equal(df["gxx_corr"].to_numpy(), r.gxx_corr)
    assert df["period"].iloc[0] == np.inf and df["period"].iloc[1] == 1.0 / r.freq[1]
    assert df.attrs["tau"] == r.tau and df.attrs["idum"] == r.idum


def test_to_xarray_holds_the_columns_over_freq_and_the_header(results):
    xr = pytest.importorskip("xarray")
    r = vespra.read(results["mctest, estimated tau"])
    ds = r.to_xarray()
    assert isinstance(ds, xr.Dataset) and set(ds.data_vars) == set(vespra.COLUMNS[1:]) | {"period"}
    np.testing.assert_array_equal(ds["freq"].to_numpy(), r.freq)
    np.testing.assert_array_equal(ds["mc_95"].to_numpy(), r.mc_95)
    assert ds["gxx_corr"].dims == ("freq",)
    # As a netCDF file takes attributes: no None, no booleans.
    assert ds.attrs["tau"] == r.tau and ds.attrs["mctest"] == 1 and ds.attrs["file"] == r.file
    assert ds.attrs["r_test"] == "none" and ds.attrs["runs_test_valid"] == 0


def rewritten(path, out, edit):
    lines = open(path).read().split("\n")
    open(out, "w").write("\n".join(edit(lines)))
    return out


def drop_line(prefix):
    return lambda lines: [line for line in lines if not line.startswith(prefix)]


def replace_in(prefix, old, new):
    return lambda lines: [line.replace(old, new) if line.startswith(prefix) else line for line in lines]


def first_row(edit):
    def apply(lines):
        k = next(i for i, line in enumerate(lines) if line.startswith("#  Freq"))
        return lines[:k + 1] + [edit(lines[k + 1])] + lines[k + 2:]
    return apply


@pytest.mark.parametrize("edit, message", [
    (lambda lines: ["time value"] + lines, r":1: not a result file: expected a '#' header line"),
    (drop_line("#  Freq"), r":\d+: not a result file: expected a '#' header line"),
    (lambda lines: [line for line in lines if not line.startswith("#  Freq")][:50], "no column-title line"),
    (drop_line(" # Avg. tau = "), "header line '# Avg. tau = ' missing"),
    (replace_in(" # n50 = ", "3", "3.5"), r":\d+: value of '# n50 = ' is not a whole number: 3.5"),
    (replace_in(" # Avg. tau = ", " = ", " = x"), r":\d+: value of '# Avg. tau = ' is not a number"),
    (drop_line(" # 14: 99%-MC"), "neither the 10- nor the 14-column list"),
    (replace_in("#  Freq", "Gxx_corr", "Gxx_cor"), r":\d+: column-title line does not match the 14-column list"),
    (first_row(lambda row: row + "  0.1E+01"), r":\d+: 15 values in the row, expected 14"),
    (first_row(lambda row: row.replace("0.000000E+00", "zero", 1)), r":\d+: column 1 is not a number: zero"),
    (lambda lines: [line for line in lines if line.startswith(("#", " #"))], "no data rows"),
])
def test_read_refuses_what_is_no_result_file_and_says_where(results, tmp_path, edit, message):
    bad = rewritten(results["mctest, estimated tau"], tmp_path / "bad.out", edit)
    with pytest.raises(ValueError, match=re.escape(str(bad)) + ".*" + message):
        vespra.read(bad)


def test_read_refuses_endless_input_within_its_bounds():
    # /dev/zero holds no line end: refused at the line bound, not read on.
    with pytest.raises(ValueError, match=r"/dev/zero:1: line longer than 1 MiB"):
        vespra.read("/dev/zero")


def test_read_of_a_missing_file_is_an_oserror(tmp_path):
    with pytest.raises(FileNotFoundError):
        vespra.read(tmp_path / "none.out")
    with pytest.raises(IsADirectoryError):
        vespra.read(tmp_path)


def with_rows(path, out, rows):
    """The header of a real result with hand-made rows of 14 numbers."""
    head = [line for line in open(path).read().split("\n") if line.startswith(("#", " #"))]
    body = ["  ".join(f"{v:.6E}" for v in row) for row in rows]
    open(out, "w").write("\n".join(head + body) + "\n")
    return vespra.read(out)


def plot_peaks(path):
    done = subprocess.run([program("VESPRA_PLOT_EXE"), str(path), "--peaks", "-"], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def as_csv(peaks, mctest):
    """Peaks as vespra-plot --peaks writes them: six significant digits."""
    head = "frequency,period,Gxx_corr,ratio_95_chi2,ratio_99_chi2" + (",ratio_95_mc,ratio_99_mc" if mctest else "")
    lines = [head + ",passes_critical"]
    for p in peaks:
        numbers = [p.frequency, p.period, p.gxx_corr, p.ratio_95_chi2, p.ratio_99_chi2]
        numbers += [p.ratio_95_mc, p.ratio_99_mc] if mctest else []
        lines.append(",".join(f"{v:.6g}" for v in numbers) + ("," + str(p.passes_critical).lower()))
    return "\n".join(lines) + "\n"


def test_peaks_are_runs_above_the_level_at_their_largest_ratio(results, tmp_path):
    # freq, gxx_corr, gred_th; chi2_95 is twice gred_th, chi2_99 four times,
    # the Monte-Carlo levels 3 and 6; the critical factor is the file's.
    rows = [(0.0, 10, 1), (0.05, 5, 1), (0.1, 2.5, 1), (0.15, 1, 1), (0.2, 3, 2), (0.25, 5, 2), (0.3, 9, 2),
            (0.35, 1, 2), (0.4, 2.2, 1)]
    table = [[f, g, g, r, r, 1.0, 1.25 * r, 1.5 * r, 2.0 * r, 4.0 * r, 2.0, 2.0, 3.0, 6.0] for f, g, r in rows]
    path = tmp_path / "peaks.out"
    r = with_rows(results["mctest, estimated tau"], path, table)
    peaks = r.peaks()
    # Frequency 0 is above every level but never a peak; rows 1-2 peak at 1,
    # rows 5-6 at 6 (9/4 against 5/4), row 8 alone.
    assert [p.frequency for p in peaks] == [0.05, 0.3, 0.4]
    assert peaks[0] == vespra.Peak(0.05, 20.0, 5.0, 2.5, 1.25, 5 / 3, 5 / 6, 5.0 > r.critical_factor)
    assert [p.passes_critical for p in peaks] == [g > rr * r.critical_factor for f, g, rr in (rows[1], rows[6], rows[8])]
    assert as_csv(peaks, True) == plot_peaks(path)
    # Other levels: the runs above them, at their own largest ratio.
    assert [p.frequency for p in r.peaks("chi2_99")] == [0.05, 0.3]
    assert [p.frequency for p in r.peaks("mc_99")] == [0.3]
    assert [p.frequency for p in r.peaks("critical")] == [0.05, 0.3] if 5 > r.critical_factor else [0.3]
    with pytest.raises(ValueError, match="level must be one of"):
        r.peaks("gxx")


def test_peaks_of_a_real_result_are_those_vespra_plot_lists(results):
    for case in ("mctest, estimated tau", "no mctest, prescribed rho"):
        r = vespra.read(results[case])
        assert as_csv(r.peaks(), r.mctest) == plot_peaks(results[case])


def test_peaks_without_mctest_have_no_monte_carlo_ratios(results):
    r = vespra.read(results["no mctest, prescribed rho"])
    assert all(p.ratio_95_mc is None and p.ratio_99_mc is None for p in r.peaks("chi2_80"))
    with pytest.raises(ValueError, match="need mctest=True"):
        r.peaks("mc_95")


def test_a_read_result_writes_the_file_it_was_read_from(results, tmp_path):
    for case in ("runs test valid", "mctest, estimated tau"):
        vespra.read(results[case]).write(tmp_path / "again.out")
        assert open(tmp_path / "again.out", "rb").read() == open(results[case], "rb").read(), case


def test_the_stubs_name_what_the_module_has(results):
    import ast
    import inspect

    stubs = ast.parse(open(os.path.join(os.path.dirname(vespra.__file__), "__init__.pyi")).read())
    functions = {n.name: n for n in stubs.body if isinstance(n, ast.FunctionDef)}
    classes = {n.name: n for n in stubs.body if isinstance(n, ast.ClassDef)}
    for name in ("analyse", "analyse_many", "read"):
        stub = functions[name]
        names = [a.arg for a in stub.args.args + stub.args.kwonlyargs]
        assert names == list(inspect.signature(getattr(vespra, name)).parameters), name
    methods = {n.name for n in classes["Result"].body if isinstance(n, ast.FunctionDef)}
    assert methods == {"__init__", "columns", "__len__", "to_pandas", "to_xarray", "critical", "peaks", "write",
                       "excluded", "runs_test_calibrated", "familywise_factors", "familywise_factor",
                       "familywise_level", "familywise_p", "spectral_window"}
    for m in methods:
        assert callable(getattr(vespra.Result, m)) or isinstance(getattr(vespra.Result, m), property), m
    fields = {n.target.id for n in classes["Result"].body if isinstance(n, ast.AnnAssign)}
    r = vespra.read(results["runs test valid"])
    assert fields == {k for k in vars(r) if not k.startswith("_")}
    assert set(vespra.Peak._fields) == {n.target.id for n in classes["Peak"].body if isinstance(n, ast.AnnAssign)}
    assert set(vespra.__all__) <= set(functions) | set(classes) | {
        n.target.id for n in stubs.body if isinstance(n, ast.AnnAssign)}
    # help() shows the numpy-style docstrings.
    import pydoc
    text = pydoc.render_doc(vespra.analyse, renderer=pydoc.plaintext)
    assert "Parameters" in text and "nsim : int" in text and "KeyboardInterrupt" in text
