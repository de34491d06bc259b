// SPDX-License-Identifier: MIT
#include "significance/familywise.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace vespra {

// Reduces each surrogate to its largest ratio against the average spectrum over the judged rows.
// Those rows are selected once, then each task fills its own range of the maxima, so no locking is
// needed. Sorting comes last because the tasks address maxima by surrogate number.
FamilywiseLevels familywise_levels(std::span<const float> grr, std::int32_t nsim, std::span<const float> gredavg,
                                   std::span<const std::uint8_t> excluded, const TaskRunner& tasks) {
  const std::size_t nout = gredavg.size();
  const std::size_t rows = nsim > 0 ? static_cast<std::size_t>(nsim) : 0;
  if (excluded.size() != nout || grr.size() < rows * nout)
    throw std::invalid_argument("familywise_levels: the surrogate matrix, <Gred> and the flags differ in size");
  FamilywiseLevels out;
  out.maxima.assign(rows, 0.0);
  std::vector<std::size_t> judged;
  for (std::size_t j = 0; j < nout; ++j)
    if (excluded[j] == 0 && gredavg[j] > 0.0f && std::isfinite(gredavg[j])) judged.push_back(j);
  constexpr std::size_t kSurrogatesPerTask = 64;
  const auto group = [&](std::size_t g) {
    const std::size_t lo = g * kSurrogatesPerTask, hi = std::min(rows, lo + kSurrogatesPerTask);
    for (const std::size_t j : judged) {
      const double avg = gredavg[j];
      const float* col = grr.data() + j * rows;
      for (std::size_t i = lo; i < hi; ++i) {
        const double ratio = static_cast<double>(col[i]) / avg;
        // A NaN ratio compares false here, so it never replaces the running maximum.
        if (ratio > out.maxima[i]) out.maxima[i] = ratio;
      }
    }
  };
  // Rounding up gives a partial group its own task: 130 surrogates make 3 tasks, the last covering
  // 128 and 129.
  run_tasks(tasks, (rows + kSurrogatesPerTask - 1) / kSurrogatesPerTask, group);
  std::sort(out.maxima.begin(), out.maxima.end());
  return out;
}

}  // namespace vespra
