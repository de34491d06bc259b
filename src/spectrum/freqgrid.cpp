// SPDX-License-Identifier: MIT
#include "spectrum/freqgrid.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstddef>
#include <limits>

#include "output/diagnostics.h"

namespace vespra {

// Derives the segmentation and frequency grid by a chain in which each value feeds the next:
// segment length, mean interval, segment span, spacing, top frequency, count. trunc_int closes the
// chain by saturating, because a plain cast of an out-of-range float is undefined. freqgrid does
// not check the segment length itself; check_segment_length is a separate call.
std::int32_t trunc_int(float v) {
  if (std::isnan(v)) return 0;
  // The bound is 2^31 because 2^31 - 1 has no exact float.
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

void check_segment_length(std::int32_t npseg, std::int32_t n, std::int32_t n50, const std::string& name) {
  if (npseg < kMinSegmentPoints)
    stoplog({" Error - segments of " + name + " are too short: npseg =", npseg, "with N =", n, "and n50 =", n50,
             "(at least", kMinSegmentPoints, "points per segment are needed; lower n50)"});
}

std::int32_t segment_length(std::int32_t n, std::int32_t n50) {
  if (n50 < 1) return 0;
  // With n = 100 and n50 = 3 this is 200 / 4 = 50, and half-overlapping segments starting at 0, 25
  // and 50 cover the record.
  return static_cast<std::int32_t>((2 * static_cast<std::int64_t>(n)) / (static_cast<std::int64_t>(n50) + 1));
}

FreqGrid freqgrid(std::int32_t n, float t1, float tn, std::int32_t n50, float ofac, float hifac) {
  FreqGrid g;
  g.npseg = segment_length(n, n50);
  g.dtavg = (tn - t1) / static_cast<float>(n - 1);
  g.tseg = g.dtavg * static_cast<float>(g.npseg);
  g.df = 1.0f / (ofac * g.tseg);
  g.wstep = 2.0f * std::numbers::pi_v<float> * g.df;
  g.fhigh = (hifac * 1.0f) / (g.dtavg + g.dtavg);
  // The added 1 counts frequency zero: a ratio of 4 gives the five frequencies 0 to 4 df.
  g.nfreq = trunc_int(g.fhigh / g.df + 1.0f);
  // Formed in 64 bits: a saturated nfreq must not overflow here.
  g.lfreq = static_cast<std::int32_t>(
      std::min<std::int64_t>(2 * static_cast<std::int64_t>(g.nfreq), std::numeric_limits<std::int32_t>::max()));
  return g;
}

float mean_spacing(std::span<const float> t) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < t.size(); ++i) sum += static_cast<double>(t[i + 1] - t[i]);
  return static_cast<float>(sum / static_cast<double>(t.size() - 1));
}

void fill_freq(std::span<float> freq, float df) {
  float counter = 0.0f;
  for (float& f : freq) {
    f = df * counter;
    counter += 1.0f;
  }
}

}  // namespace vespra
