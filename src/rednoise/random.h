// Random numbers of the Monte-Carlo ensemble: uniform deviates (xorshift
// combined with Park-Miller by Schrage's method), normal deviates (polar
// Box-Muller, two per accepted pair) and AR(1) surrogate series.
#pragma once

#include <cstdint>
#include <span>

namespace vespra {

struct RandomState {               // generator state kept for the whole run
  std::int32_t ix = -1, iy = -1;
  float am = 0.0f;
  bool stored = false;             // normdev's second deviate is valid
  float deviate = 0.0f;
};

// Uniform deviate in (0, 1). idum <= 0 (or an uninitialised state) seeds the
// generator and sets idum to |idum| + 1.
float unidev(std::int32_t& idum, RandomState& st);

// Standard normal deviate; a negative idum discards a stored deviate.
float normdev(std::int32_t& idum, RandomState& st);

// Unit-variance AR(1) series with persistence time tau on the times t;
// fills red[0 .. t.size()-1] with one normal deviate per point, in order.
void ar1series(std::span<const float> t, float tau, std::int32_t& idum, RandomState& st, std::span<float> red);

}  // namespace vespra
