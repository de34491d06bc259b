// SPDX-License-Identifier: MIT
#include "output/peaks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace vespra {

// Flags the rows of a frequency grid that are set apart and gathers the remaining rows above a
// level into runs. excluded_rows marks zero frequencies first and asks evenly_spaced whether to
// look for a Nyquist row as well; find_peaks takes such flags and lets a flagged row split a run.
// The functions share no state, and times are subtracted in double so that this adds no further
// single-precision rounding.
bool evenly_spaced(std::span<const float> t) {
  if (t.size() < 3) return false;
  double lo = INFINITY, hi = -INFINITY, big = 0.0;
  for (std::size_t i = 1; i < t.size(); ++i) {
    const double d = static_cast<double>(t[i]) - static_cast<double>(t[i - 1]);
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  for (const float v : t) big = std::max(big, std::fabs(static_cast<double>(v)));
  const double mean = (static_cast<double>(t.back()) - static_cast<double>(t.front())) / static_cast<double>(t.size() - 1);
  // Equal spacings are not enough: lo > 0 also refuses repeated and descending times. For times 0,
  // 1, 2 the tolerance is 8 epsilons of 2 + 1.
  return lo > 0.0 && hi - lo <= 8.0 * FLT_EPSILON * (big + mean);
}

std::vector<std::uint8_t> excluded_rows(std::span<const float> freq, std::span<const float> t) {
  std::vector<std::uint8_t> out(freq.size(), 0);
  for (std::size_t j = 0; j < freq.size(); ++j)
    if (freq[j] == 0.0f) out[j] = 1;
  if (freq.size() < 2 || !evenly_spaced(t)) return out;
  const double dt = (static_cast<double>(t.back()) - static_cast<double>(t.front())) / static_cast<double>(t.size() - 1);
  const double nyquist = 0.5 / dt;
  const double step = static_cast<double>(freq[1]) - static_cast<double>(freq[0]);
  std::size_t best = freq.size();
  double bestdist = 0.5 * step;
  for (std::size_t j = 0; j < freq.size(); ++j) {
    const double d = std::fabs(static_cast<double>(freq[j]) - nyquist);
    // Times one unit apart give a Nyquist frequency of 0.5, so on a grid of step 0.1 row 5 is
    // taken. On a tie the later row wins.
    if (d <= bestdist) best = j, bestdist = d;
  }
  if (best < freq.size()) out[best] = 1;
  return out;
}

std::vector<PeakRun> find_peaks(std::span<const double> g, std::span<const double> level,
                                std::span<const std::uint8_t> excluded) {
  if (g.size() != level.size() || (!excluded.empty() && excluded.size() != g.size()))
    throw std::invalid_argument("find_peaks: the spectrum, the level and the flags differ in length");
  std::vector<PeakRun> runs;
  bool open = false;
  for (std::size_t i = 0; i < g.size(); ++i) {
    // Written as a negated comparison so that a NaN in either value also ends the run.
    if (!(g[i] > level[i]) || (!excluded.empty() && excluded[i] != 0)) {
      open = false;
      continue;
    }
    if (!open) runs.push_back({i, i, i, g[i] / level[i]});
    open = true;
    PeakRun& run = runs.back();
    run.last = i;
    if (g[i] > g[run.peak]) run.peak = i, run.ratio = g[i] / level[i];
  }
  return runs;
}

}  // namespace vespra
