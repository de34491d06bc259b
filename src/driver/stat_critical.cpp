// SPDX-License-Identifier: MIT
// The critical false-alarm level for a search of the whole spectrum and
// its scaling factor on the theoretical spectrum.
#include "driver/statistics.h"
#include "output/linewriter.h"
#include "significance/chisquare.h"

namespace vespra {

namespace {

void form(const StatisticInputs& in, Result& r) {
  const float dof = wosadof(in.settings.iwin, in.settings.n50);
  r.crit = critlevel(in.diag, dof, in.npseg);
  if (in.diag.errflag == 1)
    throw RunStop(freeline({"Error - the critical false-alarm level could not be found for npseg =", in.npseg,
                            "and dof =", dof, "(Iter > ItMax)"})
                      .substr(1));
}

void report(Result& r, Report& out) {
  out.critpercent = critical_percent(r.crit.alphacrit);
  out.faccrit = r.crit.faccrit;
}

constexpr HeaderKey kKeys[] = {HeaderKey::critical, HeaderKey::factor};

}  // namespace

Statistic critical_level() {
  return {"critical level", "the degrees of freedom and the points per segment", StatisticStage::segments, kKeys,
          {}, form, report};
}

}  // namespace vespra
