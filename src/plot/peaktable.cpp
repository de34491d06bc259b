// SPDX-License-Identifier: MIT
#include "plot/peaktable.h"

#include <charconv>
#include <cmath>

#include "plot/spectrumplot.h"

namespace vespra::plot {

namespace {

// Turns the runs that peakruns finds into CSV text. The number of columns fixes the header, then
// each run gives one row, read at its peak index, with every number passed through sixdigits.
std::string sixdigits(double v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return std::string(buf, res.ptr);
}

}  // namespace

std::string peakscsv(const ParsedResult& r) {
  const bool mc = r.ncol == kAllColumns;
  std::string s = std::string("frequency,period,") + result_column(colgxxc).label + ",ratio_95_chi2,ratio_99_chi2";
  if (mc) s += ",ratio_95_mc,ratio_99_mc";
  s += ",passes_critical";
  // With a report, its judgements of each peak: empty where it has none.
  if (r.hasreport) s += ",familywise_p,passes_familywise_95,leakage_of";
  s += '\n';
  const auto col = [&](int c, std::size_t i) { return r.column(c)[i]; };
  // Field by field: a chain of string concatenations here draws a false
  // -Wrestrict warning from GCC 12.
  const auto field = [&s](double v) {
    s += sixdigits(v);
    s += ',';
  };
  for (const PeakRun& run : peakruns(r)) {
    const std::size_t i = run.peak;
    const double g = col(colgxxc, i);
    for (const double v : {col(colfreq, i), 1.0 / col(colfreq, i), g, g / col(colchi95, i), g / col(colchi99, i)})
      field(v);
    if (mc) {
      field(g / col(colmc95, i));
      field(g / col(colmc99, i));
    }
    s += r.abovecritical(i) ? "true" : "false";
    if (r.hasreport) {
      const ParsedResult::PeakNote* n = r.note(i);
      s += ',';
      if (n && std::isfinite(n->familywise_p)) s += sixdigits(n->familywise_p);
      s += ',';
      if (std::isfinite(r.familywise95)) s += g > col(colgredth, i) * r.familywise95 ? "true" : "false";
      s += ',';
      if (n && n->leakage_of > 0) s += sixdigits(n->leakage_of);
    }
    s += '\n';
  }
  return s;
}

}  // namespace vespra::plot
