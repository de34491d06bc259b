// SPDX-License-Identifier: MIT
#include "python/arrays.h"

#include <cmath>
#include <stdexcept>

#include "input/datafile.h"
#include "output/linewriter.h"

namespace vespra::python {

namespace {

std::string index_text(std::size_t i) { return "index " + std::to_string(i); }

std::vector<double> doubles(std::span<const float> v) { return {v.begin(), v.end()}; }

}  // namespace

Series series_of_arrays(std::span<const double> t, std::span<const double> x, Diagnostics& diag) {
  if (t.size() != x.size()) throw std::invalid_argument("the times and values differ in length");
  // An oversized input is refused before any storage is created for it.
  if (t.size() > static_cast<std::size_t>(kMaxRecords))
    stoplog({std::string(" Error - ") + kArraysName + " holds more than", static_cast<std::int32_t>(kMaxRecords),
             "records"});
  Series s;
  s.name = kArraysName;
  s.t = create<float>(diag, t.size());
  s.x = create<float>(diag, x.size());
  s.t0 = t.empty() ? 0.0 : t[0];
  const std::string name = kArraysName;
  double maxabs = 0.0;
  std::size_t maxat = 0, merged = 0, mergedat = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::string at = name + ", " + index_text(i);
    s.t[i] = checked_record(t[i], x[i], s.t0, at, at);
    s.x[i] = static_cast<float>(x[i]);
    // Counts a time that differs from its predecessor as given but equals it once stored: from a
    // first time of 0, 16777216 and 16777217 both become 16777216 in single precision. Times
    // already equal in the array are not counted, and the postfix increment lets only the first
    // case set the index.
    if (i > 0 && s.t[i] == s.t[i - 1] && t[i] != t[i - 1] && merged++ == 0) mergedat = i;
    // Strictly greater, so the first of equal magnitudes is the one named.
    if (std::fabs(x[i]) > maxabs) {
      maxabs = std::fabs(x[i]);
      maxat = i;
    }
  }
  check_magnitude(maxabs, name, index_text(maxat));
  if (merged > 0)
    warn_merged_times(diag, static_cast<std::int64_t>(merged), name, "in the arrays", index_text(mergedat),
                      t[mergedat]);
  return s;
}

ResultRecord record_of(const Result& r) {
  ResultRecord rec;
  // Assigns only the Settings part of the Config; the series name follows separately.
  static_cast<Settings&>(rec.cfg) = r.settings;
  rec.cfg.fnin = r.name;
  rec.idum = r.idum;
  rec.variance = r.varx;
  rec.avgdt = r.avgdt;
  // The header shows the prescribed value in place of the model's.
  rec.rho = r.settings.rhopre < 0.0f ? r.rho : r.settings.rhopre;
  rec.tau = r.tau;
  rec.dof = r.chi.dof;
  rec.bandwidth = r.bandwidth;
  // Turns the fraction alphacrit into a percentage: 0.01 gives 99.
  rec.critical_level = 100.0f * (1.0f - r.crit.alphacrit);
  rec.critical_factor = r.crit.faccrit;
  const Settings& st = r.settings;
  // When this is false, to_dict hands over None for the three runs-test values copied below.
  rec.runs_valid = st.iwin == 0 && st.ofac == 1.0f && st.n50 == 1;
  rec.rtest = r.runs.rtest;
  rec.rcritlo = r.runs.rcritlo;
  rec.rcrithi = r.runs.rcrithi;
  rec.columns = {doubles(r.freq), doubles(r.gxx), doubles(r.gxxc), doubles(r.gredth), doubles(r.grravg),
                 doubles(r.corr)};
  // The product is formed in single precision and only then widened. Columns are pushed in the
  // order of result_names(), because to_dict pairs names and columns by position.
  for (const float fac : {r.chi.fac80, r.chi.fac90, r.chi.fac95, r.chi.fac99}) {
    std::vector<double> level(r.gredth.size());
    for (std::size_t k = 0; k < level.size(); ++k) level[k] = static_cast<double>(fac * r.gredth[k]);
    rec.columns.push_back(std::move(level));
  }
  // Adds four columns to the ten so far, making fourteen.
  if (st.mctest)
    for (const auto* v : {&r.ci80, &r.ci90, &r.ci95, &r.ci99}) rec.columns.push_back(doubles(*v));
  return rec;
}

}  // namespace vespra::python
