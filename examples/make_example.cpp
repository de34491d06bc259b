// SPDX-License-Identifier: MIT
// Generates the shipped example series, examples/example.dat: a synthetic
// palaeoclimate-like record of 400 unevenly spaced ages (kyr) over about
// 800 kyr, made of a red-noise AR(1) background with a persistence time of
// 6 kyr plus two periodic components with periods of 100 kyr and 41 kyr.
//
//   make_example > example.dat
//
// The generator is self-contained and deterministic (its own random numbers,
// fixed seed, fixed decimal output), so the file can be rebuilt bit for bit.
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// splitmix64: a small, fully specified generator.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform on (0, 1).
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) / 9007199254740992.0; }
  // Standard normal deviate (Box-Muller).
  double normal() {
    const double u1 = uniform(), u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }
};

}  // namespace

int main() {
  constexpr int kPoints = 400;
  constexpr double kTau = 6.0;            // kyr, persistence time of the red noise
  constexpr double kPeriod1 = 100.0;      // kyr
  constexpr double kPeriod2 = 41.0;       // kyr
  constexpr double kAmp1 = 1.2, kAmp2 = 0.8, kNoise = 1.0;
  constexpr double kTwoPi = 6.283185307179586;

  Random rng{20261222};
  std::printf("# Synthetic example record for vespra (made by examples/make_example.cpp)\n");
  std::printf("# %d unevenly spaced ages in kyr; AR(1) red noise, tau = %.0f kyr,\n", kPoints, kTau);
  std::printf("# plus cycles of %.0f kyr (amplitude %.1f) and %.0f kyr (amplitude %.1f)\n", kPeriod1, kAmp1,
              kPeriod2, kAmp2);
  std::printf("# age [kyr]   value\n");

  double age = 0.0;
  double red = rng.normal();
  for (int i = 0; i < kPoints; ++i) {
    if (i > 0) {
      // Uneven spacing: 0.5 kyr plus an exponential part with mean 1.5 kyr.
      const double dt = 0.5 + (-1.5 * std::log(rng.uniform()));
      age += dt;
      const double a = std::exp(-dt / kTau);
      red = a * red + std::sqrt(1.0 - a * a) * rng.normal();
    }
    const double value = kAmp1 * std::sin(kTwoPi * age / kPeriod1) +
                         kAmp2 * std::sin(kTwoPi * age / kPeriod2 + 1.0) + kNoise * red;
    std::printf("%10.3f %10.4f\n", age, value);
  }
  return 0;
}
