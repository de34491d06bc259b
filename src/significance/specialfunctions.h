// SPDX-License-Identifier: MIT
// Special functions of the significance tests: the regularised incomplete
// gamma function, log-gamma and the complementary error function.
#pragma once

namespace vespra {

// P(a, x), the regularised lower incomplete gamma function; x >= 0, a > 0.
float gammp(float a, float x);
// P(a, x) by its power series (for x < a + 1).
float gser(float a, float x);
// Q(a, x) = 1 - P(a, x) by its continued fraction (for x >= a + 1).
float gcf(float a, float x);
// ln Gamma(xx) for xx > 0, computed in double precision.
float gammln(float xx);
// erfc(x) by a Chebyshev-fitted approximation, absolute error about 1.2e-7.
float erfcomp(float x);

}  // namespace vespra
