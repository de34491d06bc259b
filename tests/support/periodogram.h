// The Lomb-Scargle periodogram from its definition, in double precision: the
// independent reference the spectrum tests compare against.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>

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

}  // namespace vespra::test
