// SPDX-License-Identifier: MIT
#include "driver/statistics.h"

#include <utility>

#include "output/resultcolumns.h"

namespace vespra {

namespace {

void chi_square_levels(Result& r, Report& out) {
  out.dof = r.chi.dof;
  out.chi = r.chi;  // the levels: these factors times Gred_th, formed by the report
}

void monte_carlo_levels(Result& r, Report& out) {
  if (!r.settings.mctest) return;
  for (std::vector<float>* v : {&r.ci80, &r.ci90, &r.ci95, &r.ci99}) out.single.push_back(std::move(*v));
}

void critical_level(Result& r, Report& out) {
  out.critpercent = critical_percent(r.crit.alphacrit);
  out.faccrit = r.crit.faccrit;
}

void runs_test(Result& r, Report& out) {
  out.runsvalid = runs_test_valid(r.settings);
  out.runs = r.runs;
}

constexpr HeaderKey kChiKeys[] = {HeaderKey::dof};
constexpr int kChiColumns[] = {colchi80, colchi90, colchi95, colchi99};
constexpr int kMcColumns[] = {colmc80, colmc90, colmc95, colmc99};
constexpr HeaderKey kCritKeys[] = {HeaderKey::critical, HeaderKey::factor};
constexpr HeaderKey kRunsKeys[] = {HeaderKey::rcritlo, HeaderKey::rcrithi, HeaderKey::rtest};

// In the order of their columns: the Monte-Carlo levels follow the
// chi-square levels' slots.
const Statistic kStatistics[] = {
    {"chi-square levels", "the window and the segments (degrees of freedom), Gred_th", kChiKeys, kChiColumns,
     chi_square_levels},
    {"Monte-Carlo levels", "every surrogate spectrum (mctest), the correction factors", {}, kMcColumns,
     monte_carlo_levels},
    {"critical level", "the degrees of freedom and the points per segment", kCritKeys, {}, critical_level},
    {"runs test", "Gxx_corr and Gred_th; valid for iwin 0, ofac 1, n50 1", kRunsKeys, {}, runs_test},
};

}  // namespace

std::span<const Statistic> statistics() { return kStatistics; }

Report report_of(Result r, std::optional<std::int32_t> telapsed) {
  Report out;
  out.settings = r.settings;
  out.file = r.name;
  out.idum = r.idum;
  out.varx = r.varx;
  out.avgdt = r.avgdt;
  out.rho = r.rho;
  out.tau = r.tau;
  out.bandwidth = r.bandwidth;
  out.elapsed = telapsed;
  for (std::vector<float>* v : {&r.freq, &r.gxx, &r.gxxc, &r.gredth, &r.grravg, &r.corr})
    out.single.push_back(std::move(*v));
  out.single.resize(kChi2Columns);  // the chi-square levels' slots, formed when asked for
  for (const Statistic& s : kStatistics) s.report(r, out);
  return out;
}

}  // namespace vespra
