// SPDX-License-Identifier: MIT
// Random numbers of the Monte-Carlo ensemble: uniform deviates (xorshift
// combined with Park-Miller by Schrage's method), normal deviates (polar
// Box-Muller, two per accepted pair) and AR(1) surrogate series.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <span>

#include "mutil/tasks.h"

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

// The deviates that normdev gives from a fresh state and idum, in the same
// order, formed on many threads. Both parts of the uniform generator are
// linear, so its state after n draws is found without the n draws: the pairs
// of the polar method are scanned in chunks at once, counted, and the taken
// ones turned into deviates at their place in the stream.
class NormalStream {
 public:
  explicit NormalStream(std::int32_t idum);

  // Fills outs, one after the other, with the stream's next deviates. The
  // chunks run as numbered tasks through tasks (in any order or at once);
  // without it the pairs are taken one after the other.
  void fill(std::span<const std::span<float>> outs, const TaskRunner& tasks = {});

 private:
  struct Out;
  std::int32_t iy_at(std::uint64_t draws) const;
  std::int32_t ix_at(std::uint64_t draws) const;
  std::uint64_t count(std::uint64_t pair0, std::uint64_t npairs) const;
  std::uint64_t emit(std::uint64_t pair0, std::uint64_t ntaken, Out& out);

  std::int32_t ix0_ = 0, iy0_ = 0;
  std::array<std::array<std::uint32_t, 32>, 64> xorpow_{};  // the xorshift step raised to 2^i, by columns
  bool sequential_ = false;  // a seed the generator reseeds from: normdev itself
  std::int32_t idum_ = 0;
  RandomState st_;
  std::uint64_t next_ = 0;  // pairs scanned so far
  bool stored_ = false;     // the second deviate of the last pair is still to come
  float deviate_ = 0.0f;
};

// The factors of the AR(1) recursion on the times t, which depend on the
// times and tau alone: decay[i] = exp(-dt/tau) and
// sigma[i] = sqrt(1 - exp(-2 dt/tau)) with dt = t[i] - t[i-1], for
// i = 1 .. t.size()-1 (element 0 is not used). Formed once per run.
void ar1_steps(std::span<const float> t, float tau, std::span<float> decay, std::span<float> sigma);

// The two halves of ar1series, so that the recursion of many series can run
// at once while their deviates keep the stream's order: ar1deviates fills
// red[0 .. n-1] with normal deviates in order; ar1recursion turns those
// deviates into the series in place.
void ar1deviates(std::size_t n, std::int32_t& idum, RandomState& st, std::span<float> red);
void ar1recursion(std::span<const float> decay, std::span<const float> sigma, std::span<float> red);

// Unit-variance AR(1) series from the factors of ar1_steps: fills
// red[0 .. decay.size()-1] with one normal deviate per point, in order.
void ar1series(std::span<const float> decay, std::span<const float> sigma, std::int32_t& idum, RandomState& st,
               std::span<float> red);

// The same with persistence time tau on the times t, forming the factors.
void ar1series(std::span<const float> t, float tau, std::int32_t& idum, RandomState& st, std::span<float> red);

}  // namespace vespra
