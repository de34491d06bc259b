// SPDX-License-Identifier: MIT
// The family-wise Monte-Carlo level: how far red noise alone reaches above
// its average spectrum anywhere in the judged spectrum.
#pragma once

#include <cstdint>
#include <span>

#include "mutil/results.h"
#include "mutil/tasks.h"

namespace vespra {

// grr holds nsim x nout surrogate spectra column by column (frequency j is
// grr[j*nsim .. j*nsim+nsim-1], nout = gredavg.size()), before any
// reordering. For each surrogate the largest ratio grr / gredavg over the
// rows whose `excluded` flag is 0 and whose gredavg is positive and finite
// (0 when there is none, a ratio that is not a number skipped), in double
// precision, sorted ascending. Groups of surrogates run as tasks; each
// surrogate's maximum is formed in one task in row order, so the result is
// the same at every thread count.
FamilywiseLevels familywise_levels(std::span<const float> grr, std::int32_t nsim, std::span<const float> gredavg,
                                   std::span<const std::uint8_t> excluded, const TaskRunner& tasks = {});

}  // namespace vespra
