// SPDX-License-Identifier: MIT
// Helpers of the numerical library: the fatal error reports and assertions,
// polynomial evaluation, arithmetic progressions and conditional exchanges.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vespra {

// End the run on a failed computation: the console gets the free-format line
// "nrerror: " + message, then the stop text "program terminated by nrerror".
[[noreturn]] void nrerror(const std::string& message);

// Argument checks: return when the condition(s) hold; otherwise report
// "nrerror: an assertion failed with this tag:" + tag on the console and end
// the run with "program terminated by assert1" / "... by assert2".
void assert1(bool c, const std::string& tag);
void assert2(bool c1, bool c2, const std::string& tag);

// c[0] + c[1] x + ... + c[n-1] x^(n-1). Fewer than 8 coefficients: Horner's
// rule; 8 or more: pairwise folding with repeated squaring of x.
float polyeval(float x, std::span<const float> c);

// n values first, first + step, first + 2 step, ...
std::vector<double> arithprog(double first, double step, std::int32_t n);

// Inline: the sort's partition exchanges through these.
inline void swapval(float& a, float& b) {
  const float t = a;
  a = b;
  b = t;
}
// Exchange a and b only when flag is true.
inline void swapmask(float& a, float& b, bool flag) {
  if (flag) swapval(a, b);
}

}  // namespace vespra
