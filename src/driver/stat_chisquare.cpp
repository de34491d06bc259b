// SPDX-License-Identifier: MIT
// The chi-square false-alarm levels: the degrees of freedom of the window
// and the segments, and the 80 .. 99 % levels on the theoretical spectrum.
#include "driver/statistics.h"
#include "output/resultcolumns.h"
#include "significance/chisquare.h"

namespace vespra {

namespace {

void form(const StatisticInputs& in, Result& r) {
  r.chi = chi_levels(in.diag, in.settings.iwin, in.settings.n50);
  if (in.diag.errflag == 1) throw RunStop("Error - a chi-square level could not be found (Iter > ItMax)");
}

void report(Result& r, Report& out) {
  out.dof = r.chi.dof;
  out.chi = r.chi;  // the levels: these factors times Gred_th, formed by the report
}

constexpr HeaderKey kKeys[] = {HeaderKey::dof};
constexpr int kColumns[] = {colchi80, colchi90, colchi95, colchi99};

}  // namespace

Statistic chi_square_levels() {
  return {"chi-square levels", "the window and the segments; Gred_th", StatisticStage::spectra, kKeys, kColumns,
          form, report};
}

}  // namespace vespra
