// SPDX-License-Identifier: MIT
#include "driver/statistics.h"

#include <utility>

#include "output/resultcolumns.h"

namespace vespra {

namespace {

// In the order of their columns: the Monte-Carlo levels follow the
// chi-square levels' slots. The family-wise level reads the surrogate
// matrix before the Monte-Carlo levels reorder its columns.
const Statistic kStatistics[] = {
    chi_square_levels(),
    familywise_level(),
    monte_carlo_levels(),
    critical_level(),
    runs_test(),
    calibrated_runs_test(),
};

}  // namespace

std::span<const Statistic> statistics() { return kStatistics; }

void form_statistics(StatisticStage stage, const StatisticInputs& in, Result& r) {
  for (const Statistic& s : kStatistics)
    if (s.stage == stage) s.form(in, r);
}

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
  out.excluded = std::move(r.excluded);
  out.leakage = std::move(r.leakage);
  out.times = std::move(r.times);
  for (std::vector<float>* v : {&r.freq, &r.gxx, &r.gxxc, &r.gredth, &r.grravg, &r.corr})
    out.single.push_back(std::move(*v));
  out.single.resize(kChi2Columns);  // the chi-square levels' slots, formed when asked for
  for (const Statistic& s : kStatistics) s.report(r, out);
  return out;
}

}  // namespace vespra
