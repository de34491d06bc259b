// SPDX-License-Identifier: MIT
// The compiled part of vespra.analyse_ages: the check of the age models and
// the choice of the grid, the member seeds, and the ensemble's summary and
// file from the members' columns. The members themselves are analysed by
// _core.analyse on the shared grid, one call each, wherever the caller runs
// them.
#include "python/ages.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "driver/ages.h"
#include "output/agesfile.h"
#include "output/resultfile.h"
#include "spectrum/windows.h"

namespace py = pybind11;

namespace vespra::python {

namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A K x N array as K rows.
std::vector<std::vector<double>> rows_of(const Doubles& a, const char* what) {
  // The rank is checked before the shape is read, because shape(1) exists only for an array of two
  // or more dimensions.
  if (a.ndim() != 2) throw py::value_error(std::string(what) + " must be 2-D");
  const auto k = static_cast<std::size_t>(a.shape(0)), n = static_cast<std::size_t>(a.shape(1));
  std::vector<std::vector<double>> rows(k);
  // Doubles forces a contiguous row-major array, so member i's n values start at i * n: with n =
  // 3, row 1 takes elements 3 to 5.
  for (std::size_t i = 0; i < k; ++i) rows[i].assign(a.data() + i * n, a.data() + (i + 1) * n);
  return rows;
}

// The values of a float64 array of single-precision numbers, as floats.
std::vector<std::vector<float>> float_rows(const Doubles& a, std::size_t k, std::size_t n, const char* what) {
  // k comes from the seeds and n from the frequencies, not from this array. The loop below reads k
  // * n values through a raw pointer, so an array of another shape has to be refused first.
  if (a.ndim() != 2 || static_cast<std::size_t>(a.shape(0)) != k || static_cast<std::size_t>(a.shape(1)) != n)
    throw py::value_error(std::string(what) + ": one row per member and one column per frequency expected");
  std::vector<std::vector<float>> rows(k, std::vector<float>(n));
  // Narrowing loses nothing for numbers that were widened from single precision, as array_of
  // widens them.
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j < n; ++j) rows[i][j] = static_cast<float>(a.data()[i * n + j]);
  return rows;
}

// Every float is exact as a double, so a value that goes out to Python here and comes back through
// float_rows is the same float.
py::array_t<double> array_of(const std::vector<float>& v) {
  py::array_t<double> a(static_cast<py::ssize_t>(v.size()));
  for (std::size_t j = 0; j < v.size(); ++j) a.mutable_data()[j] = static_cast<double>(v[j]);
  return a;
}

// The handle that Python keeps between summarise_ages and write_ages. It holds the report itself,
// so changes made to the dictionary of fields never reach the written file.
struct AgesNative {
  AgesReport report;
};

// Copies the report into Python objects, so the GIL must be held. The dictionary shares no memory
// with the report.
py::dict to_dict(const AgesReport& r) {
  py::dict d;
  d["freq"] = array_of(r.freq);
  // Each inner vector becomes an array of its own in a list, in the report's order.
  py::list q, median, share;
  for (const auto& v : r.quantiles) q.append(array_of(v));
  for (const auto& v : r.median) median.append(array_of(v));
  for (const auto& v : r.share) share.append(array_of(v));
  d["quantiles"] = q;
  d["median"] = median;
  d["share"] = share;
  d["levels"] = r.levels;
  d["columns"] = r.columns();
  d["bandwidth"] = static_cast<double>(r.bandwidth);
  py::list peaks;
  for (const AgesPeakRow& p : r.peaks) {
    // Collected as doubles so that pybind11 turns them into a plain list of Python floats, the
    // tuple's last item.
    std::vector<double> passing(p.passing.begin(), p.passing.end());
    peaks.append(py::make_tuple(static_cast<double>(p.freq), static_cast<double>(p.gxxc), static_cast<double>(p.period),
                                static_cast<double>(p.period_lo), static_cast<double>(p.period_hi), passing));
  }
  d["peaks"] = peaks;
  return d;
}

}  // namespace

// Called while the module is being initialised, with the GIL held. The level names and quantiles
// are published as copies, so changing those lists in Python does not affect the C++ tables.
void register_ages(py::module_& m) {
  std::vector<std::string> levels;
  for (const AgeLevel& l : age_levels()) levels.emplace_back(l.name);
  m.attr("age_levels") = levels;
  m.attr("age_quantiles") = std::vector<double>(std::begin(kAgeQuantiles), std::end(kAgeQuantiles));

  m.def("member_seed", &member_seed, py::arg("seed"), py::arg("k"), "The seed of member k of an ensemble of seed.");

  m.def(
      "ages_plan",
      [](const Doubles& ages, std::size_t n, const std::string& name) {
        // The models are copied out of the array first; a wrong rank therefore raises ValueError
        // before any model is checked.
        const AgeModels models = rows_of(ages, "ages");
        try {
          check_age_models(models, n, name);
        } catch (const RunStop& e) {
          throw py::value_error(e.what());
        }
        // Runs only on models that passed the check. The series is built without values or a name
        // because only its last stored time is wanted. That single-precision time, widened for
        // Python, narrows to the same float in summarise_ages.
        const std::size_t gm = grid_member(models);
        const float span = member_series(models[gm], {}, "").t.back();
        return py::make_tuple(gm, static_cast<double>(span));
      },
      py::arg("ages"), py::arg("n"), py::arg("name"),
      "Checks the age models (K x N) against n values; (the grid member, its span).");

  // Registered before write_ages is defined, so that the generated signature shows the Python name
  // of its argument.
  py::class_<AgesNative>(m, "AgesSummary", "An ensemble's result, as write_ages() takes it.");

  m.def(
      "summarise_ages",
      [](const Doubles& freq, const Doubles& gxxc, const std::vector<std::string>& names,
         const std::vector<Doubles>& levels, const py::dict& settings, std::vector<std::int32_t> idum,
         std::size_t gridmember, double span, std::int32_t n) {
        AgeEnsemble e;
        // A missing key raises KeyError. The real-valued settings arrive as Python floats and are
        // narrowed to the single precision that the settings hold.
        e.settings.nsim = settings["nsim"].cast<std::int32_t>();
        e.settings.ofac = static_cast<float>(settings["ofac"].cast<double>());
        e.settings.hifac = static_cast<float>(settings["hifac"].cast<double>());
        e.settings.n50 = settings["n50"].cast<std::int32_t>();
        e.settings.iwin = settings["iwin"].cast<std::int32_t>();
        e.settings.mctest = settings["mctest"].cast<bool>();
        e.settings.rhopre = static_cast<float>(settings["rhopre"].cast<double>());
        e.settings.seed = settings["seed"].cast<std::int32_t>();
        // Two frequencies are the least that give the grid step freq[1] - freq[0] used for the
        // bandwidth below.
        if (freq.ndim() != 1 || freq.size() < 2) throw py::value_error("freq must be 1-D of two or more frequencies");
        for (py::ssize_t j = 0; j < freq.size(); ++j) e.freq.push_back(static_cast<float>(freq.data()[j]));
        // The number of seeds defines the number of members. It is taken here because idum is
        // moved from a few lines further down.
        const std::size_t nout = e.freq.size(), k = idum.size();
        e.k = static_cast<std::int32_t>(k);
        e.n = n;
        e.gridmember = gridmember;
        e.span = static_cast<float>(span);
        e.idum = std::move(idum);
        e.bandwidth = bandwidth6db(e.settings.iwin, e.freq[1] - e.freq[0], e.settings.ofac);
        // Names and arrays are paired by position, and the loop below indexes both with one
        // counter.
        if (names.size() != levels.size()) throw py::value_error("one array per level expected");
        AgeColumns c;
        c.gxxc = float_rows(gxxc, k, nout, "gxx_corr");
        // Both lists grow in step, so e.levels[l] names the columns in c.levels[l].
        for (std::size_t l = 0; l < names.size(); ++l) {
          e.levels.push_back(names[l]);
          c.levels.push_back(float_rows(levels[l], k, nout, names[l].c_str()));
        }
        // The summary has to be in place before ages_report builds the report from the ensemble.
        summarise_columns(e, c);
        auto native = std::make_unique<AgesNative>();
        // The file names and the elapsed time are left blank here; write_ages supplies them.
        native->report = ages_report(e, "", std::nullopt);
        // The fields are read before the report's owner is moved into the Python object;
        // afterwards native is null.
        py::dict d = to_dict(native->report);
        return py::make_tuple(py::cast(std::move(native)), d);
      },
      py::arg("freq"), py::arg("gxx_corr"), py::arg("levels"), py::arg("level_arrays"), py::arg("settings"),
      py::arg("idum"), py::arg("gridmember"), py::arg("span"), py::arg("n"),
      "The ensemble's summary from the members' columns: (AgesSummary, fields).");

  m.def(
      "write_ages",
      [](const AgesNative& a, const std::string& path, const std::string& file, const std::string& agesfile,
         std::int32_t elapsed) {
        // Works on a copy, so one summary can be written several times under different names.
        AgesReport r = a.report;
        r.file = file;
        r.agesfile = agesfile;
        r.elapsed = elapsed;
        std::string failure;
        bool value = false;
        {
          // No Python exception may be raised while the GIL is released. The handlers only note
          // the outcome, and the errors are raised once this scope has taken the GIL back.
          py::gil_scoped_release nogil;
          try {
            ResultFile out(path);
            write_ages_result(out, r);
          } catch (const NonFiniteResult& e) {
            // Separates a bad value, raised as ValueError, from a failed write, raised as OSError.
            value = true;
            failure = e.what();
          } catch (const RunStop& e) {
            failure = e.what();
          }
        }
        if (value) throw py::value_error(failure);
        if (!failure.empty()) {
          // This OSError carries only the text, without an errno.
          PyErr_SetString(PyExc_OSError, failure.c_str());
          throw py::error_already_set();
        }
      },
      py::arg("summary"), py::arg("path"), py::arg("file"), py::arg("ages_file"), py::arg("elapsed"),
      "Writes the ensemble's result file, as the program writes it with fnages.");
}

}  // namespace vespra::python
