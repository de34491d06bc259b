// SPDX-License-Identifier: MIT
// The runs test conditional on the counts above and below Gred_th, over
// the judged rows, at every setting; the result file does not state it.
#include "driver/statistics.h"
#include "significance/runstest.h"

namespace vespra {

namespace {

void form(const StatisticInputs& in, Result& r) { r.runscal = runs_test_calibrated(in.gxxc, in.gredth, in.excluded); }

void report(Result& r, Report& out) { out.runscal = r.runscal; }

}  // namespace

Statistic calibrated_runs_test() {
  return {"calibrated runs test", "Gxx_corr, Gred_th and the judged rows", StatisticStage::spectra, {}, {}, form,
          report};
}

}  // namespace vespra
