// SPDX-License-Identifier: MIT
// The Monte-Carlo false-alarm levels (mctest): the 80 .. 99 % percentiles
// of the surrogate spectra at each frequency, bias-corrected.
#include <utility>

#include "driver/statistics.h"
#include "output/resultcolumns.h"
#include "significance/mcsort.h"

namespace vespra {

namespace {

void form(const StatisticInputs& in, Result&) {
  if (!in.settings.mctest) return;
  mc_percentiles(in.surrogates, in.settings.nsim, in.corr, in.mclevels[0], in.mclevels[1], in.mclevels[2],
                 in.mclevels[3], in.tasks);
}

void report(Result& r, Report& out) {
  if (!r.settings.mctest) return;
  for (std::vector<float>* v : {&r.ci80, &r.ci90, &r.ci95, &r.ci99}) out.single.push_back(std::move(*v));
}

constexpr int kColumns[] = {colmc80, colmc90, colmc95, colmc99};

}  // namespace

Statistic monte_carlo_levels() {
  return {"Monte-Carlo levels", "every surrogate spectrum (mctest) and the correction factors",
          StatisticStage::spectra, {}, kColumns, form, report};
}

}  // namespace vespra
