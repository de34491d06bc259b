// SPDX-License-Identifier: MIT
// The Lomb-Scargle periodogram from its definition, in double precision: the
// independent reference the spectrum tests compare against.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "spectrum/freqgrid.h"

namespace vespra::test {

// The periodogram of (t, x) at angular frequency w.
template <class T>
double lombscargle(std::span<const T> t, std::span<const T> x, double w) {
  double s2 = 0.0, c2 = 0.0;
  for (T tj : t) {
    s2 += std::sin(2.0 * w * tj);
    c2 += std::cos(2.0 * w * tj);
  }
  const double tau = std::atan2(s2, c2) / (2.0 * w);
  double xc = 0.0, xs = 0.0, cc = 0.0, ss = 0.0;
  for (std::size_t j = 0; j < t.size(); ++j) {
    const double c = std::cos(w * (t[j] - tau)), s = std::sin(w * (t[j] - tau));
    xc += x[j] * c;
    xs += x[j] * s;
    cc += c * c;
    ss += s * s;
  }
  return 0.5 * (xc * xc / cc + xs * xs / ss);
}

// The segment-averaged spectrum of x on the grid g from its definition, in
// double precision: each of the n50 segments detrended by its least-squares
// line and tapered with weights(i), its periodogram at every frequency of the
// grid, summed over the segments and scaled to a one-sided density. NaN at
// the frequencies k of segment i where defined(i, k) is false (where the
// shifted sines nearly vanish the definition divides by almost nothing).
template <class Weights, class Defined>
std::vector<double> segment_periodogram(std::span<const float> t, std::span<const float> x, const FreqGrid& g,
                                        std::int32_t n50, float ofac, Weights weights, Defined defined) {
  const std::size_t np = static_cast<std::size_t>(g.npseg), nf = static_cast<std::size_t>(g.nfreq);
  std::vector<double> gxx(nf, 0.0);
  for (std::int32_t i = 1; i <= n50; ++i) {
    const std::size_t s0 = static_cast<std::size_t>(segstart(i, g.npseg));
    std::vector<double> tt(t.begin() + s0, t.begin() + s0 + np), xx(x.begin() + s0, x.begin() + s0 + np);
    double tm = 0.0, xm = 0.0;
    for (std::size_t j = 0; j < np; ++j) tm += tt[j], xm += xx[j];
    tm /= static_cast<double>(np), xm /= static_cast<double>(np);
    double stt = 0.0, stx = 0.0;
    for (std::size_t j = 0; j < np; ++j) stt += (tt[j] - tm) * (tt[j] - tm), stx += (tt[j] - tm) * (xx[j] - xm);
    const auto ww = weights(i);
    double xsum = 0.0;
    for (std::size_t j = 0; j < np; ++j) {
      xx[j] = ww[j] * (xx[j] - xm - stx / stt * (tt[j] - tm));
      xsum += xx[j];
    }
    gxx[0] += xsum * xsum / static_cast<double>(np);
    for (std::size_t k = 2; k <= nf; ++k) {
      const double w = static_cast<double>(k - 1) * static_cast<double>(g.wstep);
      gxx[k - 1] += defined(i, static_cast<std::int32_t>(k)) ? lombscargle<double>(tt, xx, w) : std::nan("");
    }
  }
  const double q = 2.0 / (static_cast<double>(g.df) * static_cast<double>(n50 * g.npseg) * ofac);
  for (double& v : gxx) v *= q;
  return gxx;
}

}  // namespace vespra::test
