// The compiled part of the Python module vespra: the analysis, the result
// file's reader and writer and the peak finder. The package's Python code
// (vespra/__init__.py) builds the user's objects on these.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "python/peaks.h"
#include "python/resultread.h"

namespace py = pybind11;

namespace vespra::python {

namespace {

py::array_t<double> to_array(const std::vector<double>& v) {
  py::array_t<double> a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

// The record as the dictionary the package's Result is made from.
py::dict to_dict(const ResultRecord& r) {
  py::dict d;
  const Config& c = r.cfg;
  d["file"] = c.fnin;
  d["nsim"] = c.nsim;
  d["ofac"] = static_cast<double>(c.ofac);
  d["hifac"] = static_cast<double>(c.hifac);
  d["n50"] = c.n50;
  d["iwin"] = c.iwin;
  d["mctest"] = c.mctest;
  const bool prescribed = !(c.rhopre < 0.0f);
  d["rhopre"] = prescribed ? py::object(py::float_(c.rhopre)) : py::object(py::none());
  d["idum"] = r.idum;
  d["variance"] = static_cast<double>(r.variance);
  d["avg_dt"] = static_cast<double>(r.avgdt);
  d["rho"] = static_cast<double>(r.rho);
  d["rho_prescribed"] = prescribed;
  d["tau"] = static_cast<double>(r.tau);
  d["dof"] = static_cast<double>(r.dof);
  d["bandwidth"] = static_cast<double>(r.bandwidth);
  d["critical_level"] = static_cast<double>(r.critical_level);
  d["critical_factor"] = static_cast<double>(r.critical_factor);
  d["runs_test_valid"] = r.runs_valid;
  const auto runs = [&r](std::int32_t v) { return r.runs_valid ? py::object(py::int_(v)) : py::object(py::none()); };
  d["r_test"] = runs(r.rtest);
  d["rcritlo"] = runs(r.rcritlo);
  d["rcrithi"] = runs(r.rcrithi);
  d["elapsed"] = r.elapsed ? py::object(py::int_(*r.elapsed)) : py::object(py::none());
  py::dict columns;
  for (std::size_t k = 0; k < r.columns.size(); ++k) columns[py::str(result_names()[k])] = to_array(r.columns[k]);
  d["columns"] = columns;
  return d;
}

std::vector<double> doubles(const py::array_t<double, py::array::c_style | py::array::forcecast>& a) {
  if (a.ndim() != 1) throw py::value_error("expected a 1-D array");
  return std::vector<double>(a.data(), a.data() + a.size());
}

}  // namespace

}  // namespace vespra::python

PYBIND11_MODULE(_core, m) {
  using namespace vespra::python;
  m.doc() = "The compiled part of vespra; use the functions of the package vespra.";
  py::register_exception<ResultFormatError>(m, "ResultFormatError", PyExc_ValueError);

  m.def(
      "parse_result",
      [](const py::bytes& text, const std::string& source) {
        const std::string_view view = text;
        ResultRecord r;
        {
          py::gil_scoped_release nogil;
          r = parse_result(view, source);
        }
        return to_dict(r);
      },
      py::arg("text"), py::arg("source"), "The result file's text as the fields of a Result.");

  m.def(
      "peak_rows",
      [](const py::array_t<double, py::array::c_style | py::array::forcecast>& freq,
         const py::array_t<double, py::array::c_style | py::array::forcecast>& power,
         const py::array_t<double, py::array::c_style | py::array::forcecast>& level) {
        const std::vector<double> f = doubles(freq), p = doubles(power), l = doubles(level);
        try {
          return peak_rows(f, p, l);
        } catch (const std::invalid_argument& e) {
          throw py::value_error(e.what());
        }
      },
      py::arg("freq"), py::arg("power"), py::arg("level"), "Rows of the peaks of power above level.");

  m.attr("labels") = result_labels();
  m.attr("names") = result_names();
}
