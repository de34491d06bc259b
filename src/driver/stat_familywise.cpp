// SPDX-License-Identifier: MIT
// The family-wise Monte-Carlo level (mctest): each surrogate's largest
// ratio to <Gred> over the judged rows, so that one factor on Gred_th is
// passed anywhere in a red-noise spectrum by a known share of surrogates.
#include <utility>

#include "driver/statistics.h"
#include "significance/familywise.h"

namespace vespra {

namespace {

void form(const StatisticInputs& in, Result& r) {
  if (!in.settings.mctest || in.settings.nsim < 1) return;
  r.familywise = familywise_levels(in.surrogates, in.settings.nsim, in.gredavg, in.excluded, in.tasks);
}

void report(Result& r, Report& out) { out.familywise = std::move(r.familywise); }

}  // namespace

Statistic familywise_level() {
  return {"family-wise level", "every surrogate spectrum (mctest) before the Monte-Carlo levels order them, <Gred>",
          StatisticStage::spectra, {}, {}, form, report};
}

}  // namespace vespra
