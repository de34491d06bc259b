// Deterministic inputs for the spectrum tests: uneven time axes and noise.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vespra::test {

// Uniform deviates in [0, 1) from the raw generator output, so the inputs do
// not depend on the standard library's distributions.
class Deviates {
 public:
  explicit Deviates(std::uint32_t seed) : gen_(seed) {}
  double uniform() { return static_cast<double>(gen_() >> 8) * (1.0 / 16777216.0); }
  double gauss() {
    const double u1 = 1.0 - uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::mt19937 gen_;
};

// n strictly increasing times from t0 with steps spread uniformly over
// [1 - spread, 1 + spread) * dt.
inline std::vector<float> uneventimes(std::size_t n, std::uint32_t seed, float t0 = 0.0f, float dt = 1.0f,
                                      double spread = 0.7) {
  Deviates d(seed);
  std::vector<float> t(n);
  double acc = t0;
  for (std::size_t j = 0; j < n; ++j) {
    t[j] = static_cast<float>(acc);
    acc += dt * (1.0 - spread + 2.0 * spread * d.uniform());
  }
  return t;
}

inline std::vector<float> gaussnoise(std::size_t n, std::uint32_t seed, double sigma = 1.0) {
  Deviates d(seed);
  std::vector<float> x(n);
  for (float& v : x) v = static_cast<float>(sigma * d.gauss());
  return x;
}

}  // namespace vespra::test
