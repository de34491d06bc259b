// SPDX-License-Identifier: MIT
// The reference of the non-uniform FFT mode: the segment-averaged spectrum
// from the textbook periodogram of each segment, summed directly in double
// precision on the values the exact path forms (detrended and tapered in
// single precision), at the angular frequencies m * wstep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "spectrum/detrend.h"
#include "spectrum/freqgrid.h"
#include "spectrum/specplan.h"
#include "spectrum/windows.h"
#include "support/periodogram.h"

namespace vespra::test {

inline std::vector<double> direct_spectrum(std::span<const float> t, std::span<const float> x, const SpecSettings& s,
                                           const FreqGrid& g) {
  const std::size_t np = static_cast<std::size_t>(g.npseg), nf = static_cast<std::size_t>(g.nfreq);
  std::vector<double> p(nf, 0.0);
  for (std::int32_t i = 1; i <= s.n50; ++i) {
    const std::size_t s0 = static_cast<std::size_t>(segstart(i, g.npseg));
    std::vector<float> tt(t.begin() + s0, t.begin() + s0 + np), xx(x.begin() + s0, x.begin() + s0 + np);
    detrend(tt, xx);
    std::vector<float> ww(np);
    winweights(tt, s.iwin, ww);
    // The periodogram does not depend on the time origin: from the
    // segment's first time (exact differences) the phases keep every digit.
    std::vector<double> td(np), y(np);
    for (std::size_t j = 0; j < np; ++j) td[j] = static_cast<double>(tt[j]) - static_cast<double>(tt[0]);
    double sum = 0.0;
    for (std::size_t j = 0; j < np; ++j) {
      y[j] = static_cast<double>(ww[j] * xx[j]);
      sum += y[j];
    }
    p[0] += sum * sum / static_cast<double>(np);
    for (std::size_t m = 1; m < nf; ++m)
      p[m] += lombscargle<double>(td, y, static_cast<double>(m) * static_cast<double>(g.wstep));
  }
  const double q = static_cast<double>(power_scale(g, s.n50, s.ofac));
  for (double& v : p) v *= q;
  return p;
}

}  // namespace vespra::test
