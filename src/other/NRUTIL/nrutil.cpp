// SPDX-License-Identifier: MIT
#include "other/NRUTIL/nrutil.h"

#include <algorithm>
#include <utility>

#include "output/diagnostics.h"

namespace vespra {

namespace {

// The library reports on the console, not in the log, and ends the run at
// once; the stop text stands alone on its own line.
[[noreturn]] void stop_with(const std::string& text, const char* stoptext) {
  throw RunStop(text, {}, {freeline({text}), stoptext});
}

const char* const kAssertText = "nrerror: an assertion failed with this tag:";

}  // namespace

void nrerror(const std::string& message) { stop_with("nrerror: " + message, "program terminated by nrerror"); }

void assert1(bool c, const std::string& tag) {
  if (!c) stop_with(kAssertText + tag, "program terminated by assert1");
}

void assert2(bool c1, bool c2, const std::string& tag) {
  if (!(c1 && c2)) stop_with(kAssertText + tag, "program terminated by assert2");
}

float polyeval(float x, std::span<const float> c) {
  const std::size_t n0 = c.size();
  if (n0 == 0) return 0.0f;
  if (n0 < 8) {
    float p = c[n0 - 1];
    for (std::size_t i = n0 - 1; i-- > 0;) p = x * p + c[i];
    return p;
  }
  // Fold pairs of coefficients: w_j = w_{2j} + pow w_{2j+1} halves the
  // length at each pass while pow goes x, x^2, x^4, ... Folding in place in
  // increasing j reads only entries not yet overwritten in this pass.
  std::vector<float> w(c.begin(), c.end());
  w.push_back(0.0f);
  std::size_t n = n0;
  float pw = x;
  for (;;) {
    w[n] = 0.0f;
    const std::size_t m = (n + 1) / 2;
    for (std::size_t j = 0; j < m; ++j) w[j] = w[2 * j] + pw * w[2 * j + 1];
    if (m == 1) break;
    pw = pw * pw;
    n = m;
  }
  return w[0];
}

std::vector<double> arithprog(double first, double step, std::int32_t n) {
  if (n <= 0) return {};
  const std::size_t len = static_cast<std::size_t>(n);
  std::vector<double> v(len);
  v[0] = first;
  if (len <= 16) {
    for (std::size_t i = 1; i < len; ++i) v[i] = v[i - 1] + step;
    return v;
  }
  // Long progressions: the first block step by step, then doubling blocks
  // offset by a multiple of step, which keeps the rounding error from
  // growing with the index.
  for (std::size_t i = 1; i < 8; ++i) v[i] = v[i - 1] + step;
  double temp = 8.0 * step;
  std::size_t k = 8;
  while (k < len) {
    const std::size_t count = std::min(k, len - k);
    for (std::size_t i = 0; i < count; ++i) v[k + i] = temp + v[i];
    temp += temp;
    k += k;
  }
  return v;
}

}  // namespace vespra
