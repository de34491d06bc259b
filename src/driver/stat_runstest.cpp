// SPDX-License-Identifier: MIT
// The runs test of the corrected against the theoretical spectrum, stated
// only where its preconditions hold (iwin 0, ofac 1, n50 1).
#include "driver/statistics.h"
#include "significance/runstest.h"

namespace vespra {

namespace {

void form(const StatisticInputs& in, Result& r) { r.runs = runstest(in.gxxc, in.gredth); }

void report(Result& r, Report& out) {
  out.runsvalid = runs_test_valid(r.settings);
  out.runs = r.runs;
}

constexpr HeaderKey kKeys[] = {HeaderKey::rcritlo, HeaderKey::rcrithi, HeaderKey::rtest};

}  // namespace

Statistic runs_test() {
  return {"runs test", "Gxx_corr and Gred_th", StatisticStage::spectra, kKeys, {}, form, report};
}

}  // namespace vespra
