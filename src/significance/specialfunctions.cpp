// SPDX-License-Identifier: MIT
#include "significance/specialfunctions.h"

#include <array>
#include <cmath>
#include <vector>

#include "other/NRUTIL/nrutil.h"

namespace vespra {

namespace {

// Evaluates the regularised incomplete gamma function, ln Gamma and erfc in single precision, with
// the exponents summed in double. gammp is the entry point: it sends each argument to gser or gcf,
// whichever converges quickly there, and both scale their result by gamma_prefactor, which calls
// gammln. An expansion that has not settled within kItMax steps goes to nrerror instead of
// returning a partial value. erfcomp is independent of the others.
constexpr int kItMax = 100;
constexpr float kEps = 0x1p-23f;    // single-precision machine epsilon
constexpr float kFpMin = 0x1p-103f;  // smallest normal float / kEps

// exp(-x + a ln x - ln Gamma(a)), the common prefactor of both expansions.
// The exponent is formed in double so that its large terms cancel without
// loss, then rounded to single precision.
float gamma_prefactor(float a, float x) {
  const double e = -static_cast<double>(x) + static_cast<double>(a) * std::log(static_cast<double>(x)) -
                   static_cast<double>(gammln(a));
  return std::exp(static_cast<float>(e));
}

}  // namespace

float gammp(float a, float x) {
  assert2(x >= 0.0f, a > 0.0f, "gammp_s args");
  if (x < a + 1.0f) return gser(a, x);
  return 1.0f - gcf(a, x);
}

float gser(float a, float x) {
  if (x == 0.0f) return 0.0f;
  float ap = a;
  float sum = 1.0f / a;
  float del = sum;
  bool converged = false;
  for (int n = 1; n <= kItMax; ++n) {
    ap += 1.0f;
    // Each term is the previous one times x / (a + n). For a = 1, x = 1 the terms 1, 1/2, 1/6, ...
    // sum to e - 1, and the prefactor 1/e makes that 1 - 1/e = 0.632.
    del = del * x / ap;
    sum += del;
    if (std::fabs(del) < std::fabs(sum) * kEps) {
      converged = true;
      break;
    }
  }
  if (!converged) nrerror("a too large, ITMAX too small in gser_s");
  return sum * gamma_prefactor(a, x);
}

float gcf(float a, float x) {
  if (x == 0.0f) return 1.0f;
  // Modified Lentz evaluation; tiny denominators are replaced by the
  // positive floor whatever their sign.
  float b = x + 1.0f - a;
  // A huge start stands in for infinity: the first an / c is then negligible and c becomes b.
  float c = 1.0f / kFpMin;
  float d = 1.0f / b;
  float h = d;
  bool converged = false;
  for (int i = 1; i <= kItMax; ++i) {
    const float fi = static_cast<float>(i);
    // For a whole number a this reaches zero at i = a and the fraction ends: with a = 1, del is 1
    // at once, h stays 1 / x, and the prefactor x exp(-x) gives Q = exp(-x).
    const float an = -fi * (fi - a);
    b += 2.0f;
    d = an * d + b;
    if (std::fabs(d) < kFpMin) d = kFpMin;
    c = b + an / c;
    if (std::fabs(c) < kFpMin) c = kFpMin;
    d = 1.0f / d;
    const float del = d * c;
    h *= del;
    if (std::fabs(del - 1.0f) <= kEps) {
      converged = true;
      break;
    }
  }
  if (!converged) nrerror("a too large, ITMAX too small in gcf_s");
  return gamma_prefactor(a, x) * h;
}

float gammln(float xx) {
  static constexpr std::array<double, 6> coef = {76.18009172947146,     -86.50532032941678,
                                                 24.01409824083091,     -1.231739572450155,
                                                 0.001208650973866179, -5.395239384953e-06};
  assert1(xx > 0.0f, "gammln_s arg");
  const double x = xx;
  double tmp = x + 5.5;
  tmp = (x + 0.5) * std::log(tmp) - tmp;
  const std::vector<double> d = arithprog(x + 1.0, 1.0, 6);
  double s = 0.0;
  for (std::size_t j = 0; j < coef.size(); ++j) s += coef[j] / d[j];
  // The series approximates Gamma(x + 1), so dividing by x brings it back to Gamma(x).
  return static_cast<float>(tmp + std::log(2.5066282746310007 * (s + 1.000000000190015) / x));
}

float erfcomp(float x) {
  static constexpr std::array<float, 10> coef = {-1.2655122f,  1.0000237f, 0.37409195f, 0.09678418f,
                                                 -0.18628806f, 0.27886808f, -1.135204f,  1.4885159f,
                                                 -0.82215226f, 0.17087276f};
  const float z = std::fabs(x);
  const float t = 1.0f / (1.0f + 0.5f * z);
  const double e = -static_cast<double>(z) * static_cast<double>(z) + static_cast<double>(polyeval(t, coef));
  const float r = t * std::exp(static_cast<float>(e));
  // The fit covers only z = |x|; negative arguments use erfc(-z) = 2 - erfc(z).
  return x < 0.0f ? 2.0f - r : r;
}

}  // namespace vespra
