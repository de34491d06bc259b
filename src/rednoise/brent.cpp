// SPDX-License-Identifier: MIT
#include "rednoise/brent.h"

#include <cmath>
#include <cstddef>

namespace vespra {

double ar1ssq(double a, std::span<const double> t, std::span<const double> x) {
  // The sign is kept apart from the power because pow of a negative base with a fractional time
  // gap is NaN. With a = -0.5 and a gap of 2, the factor is -0.25, not +0.25.
  const double s = (a >= 0.0) ? 1.0 : -1.0;  // -0.0 >= 0.0 holds
  const double absa = std::fabs(a);
  double sum = 0.0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    const double r = x[i] - s * std::pow(absa, t[i] - t[i - 1]) * x[i - 1];
    sum += r * r;
  }
  return sum;
}

double brent(Diagnostics& diag, double ax, double bx, double cx, MisfitFn f, double tol,
             double& xmin, std::span<const double> t, std::span<const double> x) {
  constexpr int itmax = 100;
  constexpr double cgold = 0.381966;
  constexpr double zeps = 1.0e-18;

  double lo = (ax < cx) ? ax : cx;
  double hi = (ax > cx) ? ax : cx;
  // xx is the best point so far, w the second best and v the previous w; all three start on bx.
  double v = bx, w = bx, xx = bx;
  double e = 0.0, d = 0.0;
  double fx = f(xx, t, x);
  double fv = fx, fw = fx;

  for (int iter = 1; iter <= itmax; ++iter) {
    const double xm = 0.5 * (lo + hi);
    // zeps keeps the tolerance above zero when the minimum lies at 0.
    const double tol1 = tol * std::fabs(xx) + zeps;
    const double tol2 = 2.0 * tol1;
    // Holds only when both bracket ends lie within tol2 of xx.
    if (std::fabs(xx - xm) <= tol2 - 0.5 * (hi - lo)) {
      xmin = xx;
      return fx;
    }
    bool golden = true;
    if (std::fabs(e) > tol1) {
      // Parabola through xx, w and v, giving the step p / q. The sign moves into p so that the
      // bracket tests below can multiply by q instead of dividing.
      const double r = (xx - w) * (fx - fv);
      double q = (xx - v) * (fx - fw);
      double p = (xx - v) * q - (xx - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      const double etemp = e;
      e = d;
      // The step must stay inside the bracket and be under half the step before last. A zero q
      // fails the first test, so p / q never divides by zero.
      if (!(std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (lo - xx) || p >= q * (hi - xx))) {
        golden = false;
        d = p / q;
        const double u = xx + d;
        if (u - lo < tol2 || hi - u < tol2) d = (xm - xx >= 0.0) ? tol1 : -tol1;
      }
    }
    if (golden) {
      // Golden section into the larger side: from 0.368 in (-2, 2), e is -2.368, d about -0.904
      // and the next point about -0.537.
      e = (xx >= xm) ? lo - xx : hi - xx;
      d = cgold * e;
    }
    const double u = (std::fabs(d) >= tol1) ? xx + d : ((d >= 0.0) ? xx + tol1 : xx - tol1);
    const double fu = f(u, t, x);
    if (fu <= fx) {
      if (u >= xx) lo = xx; else hi = xx;
      v = w; fv = fw;
      w = xx; fw = fx;
      xx = u; fx = fu;
    } else {
      if (u < xx) lo = u; else hi = u;
      // While w still coincides with xx, even a worse u replaces it, so that the parabola gets
      // distinct points.
      if (fu <= fw || w == xx) {
        v = w; fv = fw;
        w = u; fw = fu;
      } else if (fu <= fv || v == xx || v == w) {
        v = u; fv = fu;
      }
    }
  }
  diag.errflag = 1;
  diag.logfree({" brent: exceed maximum iterations"});
  xmin = xx;
  return fx;
}

void minls(Diagnostics& diag, MisfitFn f, std::span<const double> t, std::span<const double> x,
           double& amin, std::int32_t& flag) {
  constexpr double a0 = 0.367879441;  // 1/e: where the scaled series puts the expected minimum
  constexpr double tol = 3.0e-8;
  constexpr double distinct = 1.0e-6;

  flag = 0;
  double a1 = 0.0, a2 = 0.0, a3 = 0.0;
  const double s1 = brent(diag, -2.0, a0, 2.0, f, tol, a1, t, x);
  const double s2 = brent(diag, a0, 0.5 * (a0 + 1.0), 2.0, f, tol, a2, t, x);
  const double s3 = brent(diag, -2.0, 0.5 * (a0 - 1.0), a0, f, tol, a3, t, x);
  // Leaves before amin is written, with flag still 0.
  if (diag.errflag == 1) {
    diag.logfree({" Error in MINLS (call to brent)"});
    return;
  }
  // A half-range search that stops at its shared end a0 or at the full-range
  // minimum has not found anything new.
  if ((std::fabs(a2 - a1) > distinct && std::fabs(a2 - a0) > distinct) ||
      (std::fabs(a3 - a1) > distinct && std::fabs(a3 - a0) > distinct))
    flag = 1;
  double smin = s1;
  if (s2 < smin) smin = s2;
  if (s3 < smin) smin = s3;
  // On equal misfits the upper half wins, then the lower, then the full range.
  if (s2 == smin)
    amin = a2;
  else if (s3 == smin)
    amin = a3;
  else
    amin = a1;
}

void minls(Diagnostics& diag, std::span<const double> t, std::span<const double> x,
           double& amin, std::int32_t& flag) {
  minls(diag, ar1ssq, t, x, amin, flag);
}

}  // namespace vespra
