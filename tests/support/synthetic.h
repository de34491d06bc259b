// SPDX-License-Identifier: MIT
// Synthetic uneven series for the test fixtures. They come from the tests'
// own generator, independent of the program's random numbers and of the
// standard library's distributions, so a fixture is the same everywhere.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mutil/series.h"

namespace vespra::test {

// splitmix64.
class TestRng {
 public:
  explicit TestRng(std::uint64_t seed) : s_(seed) {}
  double uniform() {  // in (0, 1)
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
  }
  double normal() {  // Box-Muller, one deviate from two uniforms
    const double u1 = uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::uint64_t s_;
};

struct UnevenSeries {
  std::vector<double> t, x;
};

// n times from t0 with steps uniform in (minstep, minstep + width), and on
// them a unit-variance AR(1) series with persistence time tau (tau = 0:
// independent deviates). Point by point: the step, then the value.
inline UnevenSeries uneven_ar1(std::size_t n, double tau, std::uint64_t seed, double t0 = 0.0, double minstep = 0.5,
                              double width = 1.0) {
  TestRng rng(seed);
  UnevenSeries s;
  double t = t0, x = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0) {
      x = rng.normal();
    } else {
      const double dt = minstep + width * rng.uniform();
      const double a = tau > 0.0 ? std::exp(-dt / tau) : 0.0;
      t += dt;
      x = a * x + std::sqrt(1.0 - a * a) * rng.normal();
    }
    s.t.push_back(t);
    s.x.push_back(x);
  }
  return s;
}

inline std::vector<float> to_float(const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); }

// A synthetic series in the single precision of the program.
inline Series to_series(const UnevenSeries& u) {
  Series s;
  s.t = to_float(u.t);
  s.x = to_float(u.x);
  return s;
}

// uneven_ar1 as the text of a data file.
inline std::string ar1datafile(std::size_t n, double tau, std::uint64_t seed) {
  const UnevenSeries s = uneven_ar1(n, tau, seed);
  std::string text = "# synthetic red noise\n";
  for (std::size_t i = 0; i < n; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5f %.6f\n", s.t[i], s.x[i]);
    text += buf;
  }
  return text;
}

// A smooth curve on 12 points as the text of a data file: the bias-corrected
// lag-1 correlation exceeds 1, so the estimated tau is negative.
inline std::string negative_tau_datafile() {
  std::string text;
  for (int i = 0; i < 12; ++i) {
    const double t = i + 0.3 * std::sin(i * 1.7);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f %.5f\n", t, std::sin(6.283185307179586 * t / 20) + 0.01 * std::cos(i * 2.3));
    text += buf;
  }
  return text;
}

}  // namespace vespra::test
