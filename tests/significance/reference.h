// SPDX-License-Identifier: MIT
// Double-precision references for the significance tests: the regularised
// incomplete gamma function and the chi-square quantile. They take other
// routes than the code they check: closed forms where a is whole or half a
// whole number, numerical integration of the gamma density otherwise.
#pragma once

#include <cmath>

namespace vespra::test {

// Q(a, x) = 1 - P(a, x) for whole or half-whole a > 0:
//   whole n:   Q(n, x) = e^-x sum_{k<n} x^k / k!
//   n + 1/2:   Q(n + 1/2, x) = erfc(sqrt x) + e^-x sum_{k<n} x^(k+1/2) / Gamma(k + 3/2)
// (the second from Q(1/2, x) = erfc(sqrt x) and Q(a + 1, x) = Q(a, x) + x^a e^-x / Gamma(a + 1)).
// Terms are formed through their logarithms so that large a and x do not
// overflow.
inline double refgammq_closed(double a, double x) {
  if (x <= 0.0) return 1.0;
  const bool half = std::floor(a) != a;
  const double first = half ? 0.5 : 0.0;
  double q = half ? std::erfc(std::sqrt(x)) : 0.0;
  for (double k = first; k < a; k += 1.0) {
    if (k == 0.0)
      q += std::exp(-x);
    else
      q += std::exp(k * std::log(x) - x - std::lgamma(k + 1.0));
  }
  return q;
}

// Q(a, x) for a >= 1 by composite Simpson integration of the gamma density,
// with t = u^2 so that the integrand 2 u^(2a-1) e^(-u^2) / Gamma(a) is smooth
// at 0. The upper tail beyond t = 2a + 200 is below 1e-40 for
// every a used here.
inline double refgammq_quadrature(double a, double x) {
  if (x <= 0.0) return 1.0;
  const double lg = std::lgamma(a);
  const auto density = [&](double u) {
    return u == 0.0 ? 0.0 : 2.0 * std::exp((2.0 * a - 1.0) * std::log(u) - u * u - lg);
  };
  const auto simpson = [&](double lo, double hi) {
    const int m = 20000;  // even
    const double h = (hi - lo) / m;
    double s = density(lo) + density(hi);
    for (int i = 1; i < m; ++i) s += (i % 2 ? 4.0 : 2.0) * density(lo + i * h);
    return s * h / 3.0;
  };
  const double ux = std::sqrt(x), uend = std::sqrt(2.0 * a + 200.0);
  // Integrate the smaller side: both tails keep their relative accuracy.
  const double p = simpson(0.0, ux);
  return p < 0.5 ? 1.0 - p : (ux < uend ? simpson(ux, uend) : 0.0);
}

inline double refgammq(double a, double x) {
  return std::floor(2.0 * a) == 2.0 * a ? refgammq_closed(a, x) : refgammq_quadrature(a, x);
}

inline double refgammp(double a, double x) { return 1.0 - refgammq(a, x); }

// Upper tail Q(dof/2, x/2) of the chi-square distribution.
inline double refchi2tail(double dof, double x) { return refgammq(0.5 * dof, 0.5 * x); }

// The chi-square value exceeded with probability p, by bisection.
inline double refchi2quantile(double dof, double p) {
  double lo = 0.0, hi = 10.0 * dof + 200.0;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (refchi2tail(dof, mid) > p)
      lo = mid;
    else
      hi = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace vespra::test
