// Slow, plainly written double-precision references for the significance
// tests: the regularised incomplete gamma function and the chi-square
// quantile.
#pragma once

#include <cmath>

namespace vespra::test {

// P(a, x) by its series for x < a + 1 and by the continued fraction of
// Q(a, x) otherwise, iterated far beyond what the single-precision code
// needs.
inline double refgammp(double a, double x) {
  if (x <= 0.0) return 0.0;
  const double lpre = -x + a * std::log(x) - std::lgamma(a);
  if (x < a + 1.0) {
    double term = 1.0 / a, sum = term;
    for (int n = 1; n < 100000 && std::fabs(term) > 1e-17 * std::fabs(sum); ++n) {
      term *= x / (a + n);
      sum += term;
    }
    return sum * std::exp(lpre);
  }
  const double tiny = 1e-300;
  double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
  for (int i = 1; i < 100000; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < 1e-16) break;
  }
  return 1.0 - std::exp(lpre) * h;
}

// Upper tail Q(dof/2, x/2) of the chi-square distribution.
inline double refchi2tail(double dof, double x) { return 1.0 - refgammp(0.5 * dof, 0.5 * x); }

// The chi-square value exceeded with probability p, by bisection.
inline double refchi2quantile(double dof, double p) {
  double lo = 0.0, hi = 10.0 * dof + 200.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (refchi2tail(dof, mid) > p)
      lo = mid;
    else
      hi = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace vespra::test
