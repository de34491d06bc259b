// SPDX-License-Identifier: MIT
#include "significance/chisquare.h"

#include <cmath>
#include <limits>

#include "significance/specialfunctions.h"
#include "spectrum/windows.h"

namespace vespra {

namespace {

constexpr int kItMax = 100;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Q(a, x) = 1 - P(a, x), the regularised upper incomplete gamma function, in
// double precision: the series of P below a + 1, the continued fraction of
// Q (modified Lentz) above, where the small tails lie. NaN when neither
// converges, which fails the search that asked.
double upper_gamma(double a, double x) {
  constexpr int kTerms = 10000;
  constexpr double kTol = 1e-15, kTiny = 1e-300;
  if (!(x > 0.0)) return x == 0.0 ? 1.0 : std::numeric_limits<double>::quiet_NaN();
  const double prefactor = std::exp(-x + a * std::log(x) - std::lgamma(a));
  if (x < a + 1.0) {
    double ap = a, sum = 1.0 / a, del = sum;
    for (int n = 1; n <= kTerms; ++n) {
      ap += 1.0;
      del *= x / ap;
      sum += del;
      if (std::fabs(del) < std::fabs(sum) * kTol) return 1.0 - sum * prefactor;
    }
    return std::numeric_limits<double>::quiet_NaN();
  }
  double b = x + 1.0 - a, c = 1.0 / kTiny, d = 1.0 / b, h = d;
  for (int i = 1; i <= kTerms; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < kTol) return prefactor * h;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// getchi2's bisection for the chi-square value whose tail probability q(x)
// is p, in the precision T: the convergence test is on the tail
// probability, not on the width of the interval.
template <class T, class Tail>
float bisect_chi2(Diagnostics& diag, T p, Tail q_of) {
  const T tol = p <= T(0.5) ? T(0.001) * p : T(0.001) * (T(1) - p);
  T lo = T(0), hi = T(1000);
  for (int iter = 1; iter <= kItMax; ++iter) {
    const T xm = (lo + hi) * T(0.5);
    const T q = q_of(xm);
    if (std::fabs(q - p) <= tol) return static_cast<float>(xm);
    if (q > p)
      lo = xm;
    else
      hi = xm;
  }
  diag.logfmt("(A)", {"Error in GETCHI2: Iter > ItMax"});
  diag.errflag = 1;
  return kNaN;
}

// getchi2's bisection with the tail probability and the interval in double
// precision. The critical level p = 1/npseg falls below what 1 - P resolves
// in single precision once npseg passes about 33000 (steps of 2^-24 against
// a tolerance of 0.001 p), where the single-precision search could never
// succeed; in double it converges for any npseg.
float getchi2_double(Diagnostics& diag, float dof, double p) {
  const double a = 0.5 * static_cast<double>(dof);
  return bisect_chi2<double>(diag, p, [a](double xm) { return upper_gamma(a, 0.5 * xm); });
}

}  // namespace

float wosadof(std::int32_t iwin, std::int32_t n50) {
  const WindowFacts* w = window_facts(iwin);
  if (w == nullptr) return kNaN;
  // Correlation of adjacent 50 %-overlapping segments.
  const float c = w->overlapcorr;
  const float c2 = c * (c + c);
  const float r = static_cast<float>(n50);
  return 2.0f * r / (1.0f + c2 - c2 / r);
}

float getz(Diagnostics& diag, float p) {
  constexpr float tol = 1.0e-05f;
  constexpr float sqrt2 = 1.4142135f;
  if (p < 0.5f) {
    const float target = 2.0f * p;
    float lo = -0.1f, hi = 10.0f;
    for (int iter = 1; iter <= kItMax; ++iter) {
      const float mid = (lo + hi) / 2.0f;
      const float v = erfcomp(mid / sqrt2);
      if (target < v)
        lo = mid;
      else
        hi = mid;
      if (std::fabs(v - target) <= tol) return -mid;
    }
    diag.logfmt("(A)", {"Error in GETZ: Iter > ItMax"});
    diag.errflag = 1;
    return kNaN;
  }
  if (p >= 0.5f) {
    const float target = 2.0f * (p - 0.5f);
    float lo = -0.1f, hi = 10.0f;
    for (int iter = 1; iter <= kItMax; ++iter) {
      const float mid = (lo + hi) / 2.0f;
      const float v = 1.0f - erfcomp(mid / sqrt2);
      if (target < v)
        hi = mid;
      else
        lo = mid;
      if (std::fabs(v - target) <= tol) return mid;
    }
    diag.out({"Error in GETZ: Iter > ItMax"});
    diag.errflag = 1;
    return kNaN;
  }
  return kNaN;  // p is NaN
}

float getchi2(Diagnostics& diag, float dof, float p) {
  if (!(dof > 30.0f))
    return bisect_chi2<float>(diag, p, [dof](float xm) { return 1.0f - gammp(0.5f * dof, 0.5f * xm); });
  const float z = -getz(diag, p);
  if (diag.errflag == 1) return kNaN;
  const float h = 0.22222222f / dof;
  const float w = (1.0f - h) + z * std::sqrt(h);
  return dof * (w * w * w);
}

ChiLevels chi_levels(Diagnostics& diag, std::int32_t iwin, std::int32_t n50) {
  ChiLevels lv{};
  lv.dof = wosadof(iwin, n50);
  lv.fac80 = getchi2(diag, lv.dof, 0.2f) / lv.dof;
  lv.fac90 = getchi2(diag, lv.dof, 0.1f) / lv.dof;
  lv.fac95 = getchi2(diag, lv.dof, 0.05f) / lv.dof;
  lv.fac99 = getchi2(diag, lv.dof, 0.01f) / lv.dof;
  return lv;
}

CritLevel critlevel(Diagnostics& diag, float dof, std::int32_t npseg) {
  CritLevel cl{};
  cl.alphacrit = 1.0f / static_cast<float>(npseg);
  // Above 30 degrees of freedom the approximation needs no tail sums.
  const float chi2 = dof > 30.0f ? getchi2(diag, dof, cl.alphacrit) : getchi2_double(diag, dof, cl.alphacrit);
  cl.faccrit = chi2 / dof;
  return cl;
}

}  // namespace vespra
