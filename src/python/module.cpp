// SPDX-License-Identifier: MIT
// The compiled part of the Python module vespra: the analysis, the result
// file's reader and writer and the peak finder. The package's Python code
// (vespra/__init__.py) builds the user's objects on these.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "driver/analyse.h"
#include "driver/config.h"
#include "driver/environment.h"
#include "driver/program.h"
#include "driver/services.h"
#include "driver/statistics.h"
#include "mutil/text.h"
#include "plot/spectrumplot.h"
#include "python/ages.h"
#include "ensemble/methods.h"
#include "mutil/results.h"
#include "python/arrays.h"
#include "output/atomicfile.h"
#include "output/peaks.h"
#include "output/report.h"
#include "output/resultcolumns.h"
#include "output/resultfile.h"
#include "spectrum/windows.h"
#include "spectrum/threadpool.h"

namespace py = pybind11;

namespace vespra::python {

namespace {

// A header quantity as the program holds it: in single precision.
double single(double v) { return static_cast<double>(static_cast<float>(v)); }

// The report as the dictionary the package's Result is made from; the keys
// are the names of the header table and of the column table.
py::dict to_dict(const Report& r) {
  py::dict d;
  const auto put = [&d](HeaderKey k, py::object v) { d[header_entry(k).name] = std::move(v); };
  const Settings& c = r.settings;
  put(HeaderKey::file, py::str(r.file));
  put(HeaderKey::nsim, py::int_(c.nsim));
  put(HeaderKey::ofac, py::float_(c.ofac));
  put(HeaderKey::hifac, py::float_(c.hifac));
  put(HeaderKey::n50, py::int_(c.n50));
  put(HeaderKey::iwin, py::int_(c.iwin));
  d["mctest"] = c.mctest;
  put(HeaderKey::rhopre, r.prescribed() ? py::object(py::float_(c.rhopre)) : py::object(py::none()));
  put(HeaderKey::idum, py::int_(r.idum));
  put(HeaderKey::variance, py::float_(single(r.varx)));
  put(HeaderKey::avgdt, py::float_(single(r.avgdt)));
  put(HeaderKey::rho, py::float_(single(r.stated_rho())));
  d["rho_prescribed"] = r.prescribed();
  put(HeaderKey::tau, py::float_(single(r.tau)));
  put(HeaderKey::dof, py::float_(single(r.dof)));
  put(HeaderKey::bandwidth, py::float_(single(r.bandwidth)));
  put(HeaderKey::critical, py::float_(single(r.critpercent)));
  put(HeaderKey::factor, py::float_(single(r.faccrit)));
  d["runs_test_valid"] = r.runsvalid;
  const auto runs = [&r](std::int32_t v) { return r.runsvalid ? py::object(py::int_(v)) : py::object(py::none()); };
  put(HeaderKey::rtest, runs(r.runs.rtest));
  put(HeaderKey::rcritlo, runs(r.runs.rcritlo));
  put(HeaderKey::rcrithi, runs(r.runs.rcrithi));
  put(HeaderKey::elapsed, r.elapsed ? py::object(py::int_(*r.elapsed)) : py::object(py::none()));
  py::dict columns;
  for (const ResultColumn& col : result_columns(c.mctest)) {
    py::array_t<double> a(static_cast<py::ssize_t>(r.rows()));
    double* out = a.mutable_data();
    for (std::size_t j = 0; j < r.rows(); ++j) out[j] = r.number(col.number, j);
    columns[py::str(col.name)] = a;
  }
  d["columns"] = columns;
  // Beyond the file: the rows not judged like the others (a file read back
  // knows only frequency 0), the family-wise level's sorted maxima and the
  // calibrated runs test, of an analysis only.
  py::array_t<bool> excluded(static_cast<py::ssize_t>(r.rows()));
  for (std::size_t j = 0; j < r.rows(); ++j)
    excluded.mutable_data()[j] = r.excluded.empty() ? !(r.number(colfreq, j) > 0.0) : r.excluded[j] != 0;
  d["_excluded"] = excluded;
  if (r.familywise) {
    py::array_t<double> m(static_cast<py::ssize_t>(r.familywise->maxima.size()));
    std::copy(r.familywise->maxima.begin(), r.familywise->maxima.end(), m.mutable_data());
    d["_familywise"] = m;
  } else {
    d["_familywise"] = py::none();
  }
  py::dict leakage;
  for (const auto& [weak, strong] : r.leakage) leakage[py::int_(weak)] = 1.0 / r.number(colfreq, strong);
  d["_leakage"] = leakage;
  py::array_t<double> times(static_cast<py::ssize_t>(r.times.size()));
  std::copy(r.times.begin(), r.times.end(), times.mutable_data());
  d["_times"] = r.times.empty() ? py::object(py::none()) : py::object(times);
  if (r.runscal) {
    py::dict rc;
    rc["statistic"] = r.runscal->runs;
    rc["p_value"] = r.runscal->p;
    rc["rejected"] = r.runscal->rejected;
    rc["n_above"] = r.runscal->n1;
    rc["n_below"] = r.runscal->n2;
    rc["z"] = r.runscal->z;
    rc["exact"] = r.runscal->exact;
    rc["valid"] = r.runsvalid;
    d["_runs_calibrated"] = rc;
  } else {
    d["_runs_calibrated"] = py::none();
  }
  return d;
}

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

std::vector<double> doubles(const Doubles& a) {
  if (a.ndim() != 1) throw py::value_error("expected a 1-D array");
  return std::vector<double>(a.data(), a.data() + a.size());
}

// A setting given as the decimal text of a Python float, rounded once to
// single precision as the configuration reader rounds what a file gives; a
// value beyond that range is an infinity, which the settings check refuses.
float setting_value(const std::string& text) {
  if (const std::optional<float> v = decimal_to_float(text)) return *v;
  const std::optional<double> d = decimal_to_double(text);
  return d && *d < 0.0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
}

// The report of a result, held by the Python Result for write(). It
// pickles as the text of its result file, which states every value the
// report holds: a report read back from it writes the same bytes. A text
// that cannot be read back (a value that is not a finite number, which
// write() refuses anyway) leaves the reason instead of a report.
struct Analysis {
  Report report;
  std::string unreadable;
};

py::bytes state_of(const Analysis& a) {
  if (!a.unreadable.empty()) return py::bytes(std::string(1, '\0') + a.unreadable);
  std::string text;
  for (const std::string& piece : result_blocks(a.report)) text += piece;
  return py::bytes(text);
}

Analysis analysis_of_state(const py::bytes& state) {
  const std::string text = state;
  Analysis a;
  if (!text.empty() && text[0] == '\0') {
    a.unreadable = text.substr(1);
    return a;
  }
  std::istringstream in(text);
  try {
    a.report = read_report(in, "the pickled result");
  } catch (const ReportFormatError& e) {
    a.unreadable = e.what();
  }
  return a;
}

[[noreturn]] void raise_os_error(int err, const std::string& reason, const std::string& path) {
  py::object error = py::module_::import("builtins").attr("OSError")(err, reason, path);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// Between the analysis, which runs without the GIL, and the interpreter:
// progress and Ctrl-C. The interpreter is asked at most every 50 ms, and
// holds the GIL only for the question, so that other Python threads run on.
class Hooks {
 public:
  Hooks(py::object progress, std::int32_t nsim) : progress_(std::move(progress)), nsim_(nsim) {}

  void attach(Services& sv) {
    sv.progress = [this](std::int32_t isim, std::int32_t) { done_.store(isim - 1, std::memory_order_relaxed); };
    sv.cancelled = [this] { return ask(); };
  }

  // A Python exception raised by a signal handler or by the progress
  // callable; the analysis was cancelled for it.
  std::optional<py::error_already_set>& error() { return error_; }

  // Reports the end (with the GIL held).
  void finish() {
    if (!progress_.is_none()) progress_(nsim_, nsim_);
  }

 private:
  bool ask() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(50)) return false;
    last_ = now;
    py::gil_scoped_acquire gil;
    try {
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      const std::int32_t done = done_.load(std::memory_order_relaxed);
      if (!progress_.is_none() && done != reported_) {
        reported_ = done;
        progress_(done, nsim_);
      }
    } catch (py::error_already_set& e) {
      error_.emplace(std::move(e));
      return true;
    }
    return false;
  }

  py::object progress_;
  std::int32_t nsim_;
  std::atomic<std::int32_t> done_{0};
  std::int32_t reported_ = -1;
  std::chrono::steady_clock::time_point last_{};
  std::optional<py::error_already_set> error_;
};

// What the program tells of the analysis beyond its result, as the texts
// of Python warnings: its console line of duplicate averaging and, where
// the program keeps its log, one warning for each warning the log holds
// (the averaged times themselves summed up by the first).
std::vector<std::string> warnings_of(const Result& r, std::int32_t n0) {
  std::vector<std::string> out;
  if (r.merged > 0) out.push_back(freeline(averaged_line(r.merged, n0, r.n)).substr(1));
  if (!log_kept(r)) return out;
  for (const Warning& w : r.warnings) {
    if (w.kind == WarningKind::duplicate_time) continue;
    std::string text;
    for (const std::string& line : log_lines(w)) {
      const std::size_t first = line.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      // Appended piece by piece: a chain of concatenations draws a false
      // -Wrestrict from GCC 12.
      if (!text.empty()) text += ' ';
      text.append(line, first);
    }
    if (w.segment > 0) {
      text += " (segment ";
      text += std::to_string(w.segment);
      text += ')';
    }
    out.push_back(std::move(text));
  }
  return out;
}

py::tuple analyse_arrays(const Doubles& t, const Doubles& x, Settings st, std::optional<std::int32_t> seed,
                         std::optional<unsigned> threads, const py::object& progress, std::optional<double> gridspan,
                         const std::vector<std::int64_t>& index) {
  const std::vector<double> tv = doubles(t), xv = doubles(x);
  std::ostringstream log, console, err;
  Diagnostics diag;
  diag.log = &log;
  diag.console = &console;
  diag.err = &err;
  Services sv(diag);
  sv.threads = threads ? *threads : default_threads();
  st.seed = seed ? *seed : clock_seed();
  Hooks hooks(progress, st.nsim);
  hooks.attach(sv);

  auto analysis = std::make_unique<Analysis>();
  std::string failure;
  enum class Failure { none, settings, memory, cancelled, stop } kind = Failure::none;
  std::int32_t n0 = 0;
  std::vector<std::string> notes;
  {
    py::gil_scoped_release nogil;
    try {
      // In the program's order: the settings, the data, then (at the
      // analysis' entry) the memory the run will take.
      check_settings(st);
      Series series = series_of_arrays(tv, xv, diag, index);
      n0 = series.n();
      // A prescribed grid: that of a series of as many points over gridspan.
      Result result = gridspan ? analyse(std::move(series), st, sv,
                                         freqgrid(n0, 0.0f, static_cast<float>(*gridspan), st.n50, st.ofac, st.hifac))
                               : analyse(std::move(series), st, sv);
      notes = warnings_of(result, n0);
      analysis->report = report_of(std::move(result), std::nullopt);
    } catch (const Cancelled&) {
      kind = Failure::cancelled;
    } catch (const InvalidSettings& e) {
      kind = Failure::settings;
      failure = e.what();
    } catch (const OutOfMemory& e) {
      kind = Failure::memory;
      failure = e.what();
    } catch (const RunStop& e) {
      kind = Failure::stop;
      failure = e.what();
    }
  }
  switch (kind) {
    case Failure::none:
      break;
    case Failure::cancelled:
      if (hooks.error()) throw std::move(*hooks.error());
      PyErr_SetNone(PyExc_KeyboardInterrupt);
      throw py::error_already_set();
    case Failure::settings:
    case Failure::stop:
      throw py::value_error(failure);
    case Failure::memory: {
      // The figure the run needed travels as a number beside the text.
      const double unit = diag.storage.ramunit == "kB" ? 1024.0
                          : diag.storage.ramunit == "MB" ? 1024.0 * 1024.0
                          : diag.storage.ramunit == "GB" ? 1024.0 * 1024.0 * 1024.0
                                                         : 1024.0 * 1024.0 * 1024.0 * 1024.0;
      py::object error = py::module_::import("builtins").attr("MemoryError")(failure);
      error.attr("required_bytes") = diag.storage.ramsize > 0 ? py::object(py::float_(diag.storage.ramsize * unit))
                                                              : py::object(py::none());
      PyErr_SetObject(PyExc_MemoryError, error.ptr());
      throw py::error_already_set();
    }
  }
  hooks.finish();
  py::dict fields = to_dict(analysis->report);
  return py::make_tuple(py::cast(std::move(analysis)), fields, notes);
}

}  // namespace

}  // namespace vespra::python

PYBIND11_MODULE(_core, m) {
  using namespace vespra;
  using namespace vespra::python;
  m.doc() = "The compiled part of vespra; use the functions of the package vespra.";
  // Python threads may each make a plan of the non-uniform FFT mode.
  prepare_nufft_planner();
  py::register_exception<ReportFormatError>(m, "ResultFormatError", PyExc_ValueError);

  m.def(
      "read",
      [](const std::string& path) {
        auto a = std::make_unique<Analysis>();
        {
          py::gil_scoped_release nogil;
          std::ifstream in(path, std::ios::binary);
          if (!in) throw ReportFormatError(path + ": cannot be read");
          a->report = read_report(in, path);
        }
        py::dict fields = to_dict(a->report);
        return py::make_tuple(py::cast(std::move(a)), fields);
      },
      py::arg("path"), "The result file at path: (Analysis, fields of a Result).");

  m.def(
      "peak_rows",
      [](const Doubles& freq, const Doubles& gxxc, const Doubles& level, const py::array_t<bool>& excluded) {
        const std::vector<double> f = doubles(freq), g = doubles(gxxc), l = doubles(level);
        if (g.size() != f.size() || l.size() != f.size() || static_cast<std::size_t>(excluded.size()) != f.size())
          throw py::value_error("frequency, spectrum, level and flags differ in length");
        // Frequency 0 and the flagged rows are never a peak, as in the picture and vespra-plot.
        std::vector<std::uint8_t> ex(f.size());
        for (std::size_t j = 0; j < f.size(); ++j) ex[j] = !(f[j] > 0.0) || excluded.at(static_cast<py::ssize_t>(j));
        std::vector<std::size_t> rows;
        for (const PeakRun& run : find_peaks(g, l, ex)) rows.push_back(run.peak);
        return rows;
      },
      py::arg("freq"), py::arg("gxx_corr"), py::arg("level"), py::arg("excluded"),
      "Rows of the peaks of gxx_corr above level, as vespra-plot --peaks finds them.");

  py::class_<Analysis>(m, "Analysis", "A result's report, as write() takes it.")
      .def(py::pickle([](const Analysis& a) { return state_of(a); },
                      [](const py::bytes& state) { return analysis_of_state(state); }));

  m.def(
      "analyse",
      [](const Doubles& t, const Doubles& x, std::int32_t nsim, const std::string& ofac, const std::string& hifac,
         std::int32_t n50, std::int32_t iwin, bool mctest, const std::string& rhopre, std::optional<std::int32_t> seed,
         std::optional<unsigned> threads, const py::object& progress, std::optional<double> grid_span,
         const std::string& tol, const std::vector<std::int64_t>& index) {
        Settings st;
        st.nsim = nsim;
        st.ofac = setting_value(ofac);
        st.hifac = setting_value(hifac);
        st.n50 = n50;
        st.iwin = iwin;
        st.mctest = mctest;
        st.rhopre = setting_value(rhopre);
        st.tol = setting_value(tol);
        return analyse_arrays(t, x, st, seed, threads, progress, grid_span, index);
      },
      py::arg("t"), py::arg("x"), py::arg("nsim"), py::arg("ofac"), py::arg("hifac"), py::arg("n50"), py::arg("iwin"),
      py::arg("mctest"), py::arg("rhopre"), py::arg("seed"), py::arg("threads"), py::arg("progress"),
      py::arg("grid_span") = py::none(), py::arg("tol") = "0", py::arg("index") = std::vector<std::int64_t>{},
      "The analysis of checked arrays: (Analysis, fields of a Result, warning texts); with grid_span, on the\n"
      "frequency grid of a series of as many points over that span; index: each point's index in the user's\n"
      "arrays, for messages.");

  m.def(
      "write",
      [](const Analysis& a, const std::string& path, const std::string& file, std::int32_t elapsed) {
        if (!a.unreadable.empty()) throw py::value_error(a.unreadable);
        Report r = a.report;
        r.file = file;
        r.elapsed = elapsed;
        enum class Failure { none, value, file } kind = Failure::none;
        std::string failure;
        int err = 0;
        {
          py::gil_scoped_release nogil;
          {
            // Resolved first for the system's reason, which the result
            // file's own stop does not name.
            OutputTarget target;
            failure = resolve_output(path, true, target);
            if (!failure.empty()) {
              kind = Failure::file;
              err = target.error != 0 ? target.error : EINVAL;
            } else {
              std::optional<ResultFile> out;
              try {
                out.emplace(path);
                out->write(r);
              } catch (const NonFiniteResult& e) {
                kind = Failure::value;
                failure = e.what();
              } catch (const RunStop& e) {
                kind = Failure::file;
                failure = e.what();
                err = out && out->error() != 0 ? out->error() : EIO;
              }
            }
          }
        }
        // A value that is not a finite number is refused before anything is written.
        if (kind == Failure::value) throw py::value_error(failure);
        if (kind == Failure::file) raise_os_error(err, failure, path);
      },
      py::arg("analysis"), py::arg("path"), py::arg("file"), py::arg("elapsed"),
      "Writes the program's result file of an analysis.");

  m.def("default_threads", [] { return default_threads(); },
        "Threads with none named: one for each CPU the process may use.");
  // The family-wise level's rules, from the library's own type: the factor
  // at q (NaN when the surrogates do not resolve q) and a ratio's p-value.
  m.def("familywise_factor", [](std::vector<double> maxima, double q) {
    return FamilywiseLevels{std::move(maxima)}.factor(q);
  });
  m.def("familywise_p", [](std::vector<double> maxima, double ratio) {
    return FamilywiseLevels{std::move(maxima)}.p_value(ratio);
  });
  m.attr("version") = VESPRA_VERSION;
  m.attr("nufft_built") = nufft_built();
  m.attr("max_seed") = static_cast<std::int64_t>(kMaxSeed);
  m.attr("max_threads") = kMaxThreads;
  std::vector<std::string> labels, names;
  for (const ResultColumn& c : kResultColumns) labels.emplace_back(c.label), names.emplace_back(c.name);
  m.attr("labels") = labels;
  m.attr("names") = names;
  m.attr("chi2_columns") = kChi2Columns;
  std::vector<std::string> levels;
  for (const Statistic& s : statistics())
    for (const int col : s.columns) levels.emplace_back(result_column(col).name);
  m.attr("level_columns") = levels;
  // The program's defaults and windows, from the tables its configuration
  // reader and help read.
  py::dict defaults;
  defaults["hifac"] = static_cast<double>(kDefaultHifac);
  defaults["iwin"] = kDefaultIwin;
  defaults["mctest"] = kDefaultMctest;
  defaults["rhopre"] = static_cast<double>(kDefaultRhopre);
  m.attr("defaults") = defaults;
  std::vector<std::string> windows;
  for (const WindowFacts& w : kWindows) windows.push_back(lower(w.name));
  m.attr("windows") = windows;
  register_ages(m);
}
