// SPDX-License-Identifier: MIT
#include "rednoise/random.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace vespra {

namespace {

// The generator is defined on 32-bit two's-complement integers; the
// arithmetic runs on wider or unsigned types and wraps explicitly.
constexpr std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
constexpr std::int32_t wrap32u(std::uint32_t v) { return static_cast<std::int32_t>(v); }

}  // namespace

float unidev(std::int32_t& idum, RandomState& st) {
  constexpr std::int32_t ia = 16807;
  constexpr std::int32_t im = 2147483647;
  constexpr std::int32_t iq = 127773;
  constexpr std::int32_t ir = 2836;

  if (idum <= 0 || st.iy < 0) {
    st.am = (1.0f - 0x1p-24f) / 2147483648.0f;  // largest float below 1, over 2^31
    const std::uint32_t u = static_cast<std::uint32_t>(idum);
    const std::uint32_t absidum = (idum < 0) ? 0u - u : u;  // |INT32_MIN| wraps to itself
    st.iy = wrap32u((absidum ^ 888889999u) | 1u);
    st.ix = wrap32u(absidum ^ 777755555u);
    idum = wrap32u(absidum + 1u);
  }

  std::uint32_t ux = static_cast<std::uint32_t>(st.ix);
  ux ^= ux << 13;
  ux ^= ux >> 17;
  ux ^= ux << 5;
  st.ix = wrap32u(ux);

  const std::int32_t k = st.iy / iq;
  std::int32_t iy = wrap32(static_cast<std::int64_t>(ia) * (static_cast<std::int64_t>(st.iy) - static_cast<std::int64_t>(k) * iq) -
                           static_cast<std::int64_t>(ir) * k);
  if (iy < 0) iy = wrap32(static_cast<std::int64_t>(iy) + im);
  st.iy = iy;

  const std::uint32_t bits = ((static_cast<std::uint32_t>(st.ix) ^ static_cast<std::uint32_t>(st.iy)) & 0x7fffffffu) | 1u;
  const float odd = static_cast<float>(static_cast<std::int32_t>(bits));
  return st.am * odd;
}

float normdev(std::int32_t& idum, RandomState& st) {
  if (idum < 0) st.stored = false;
  if (st.stored) {
    st.stored = false;
    return st.deviate;
  }
  float y1 = 0.0f, y2 = 0.0f, rsq = 0.0f;
  do {
    y1 = 2.0f * unidev(idum, st) - 1.0f;
    y2 = 2.0f * unidev(idum, st) - 1.0f;
    rsq = y1 * y1 + y2 * y2;
  } while (rsq >= 1.0f || rsq == 0.0f);
  const float fac = std::sqrt(-2.0f * std::log(rsq) / rsq);
  st.deviate = y1 * fac;
  st.stored = true;
  return y2 * fac;
}

void ar1_steps(std::span<const float> t, float tau, std::span<float> decay, std::span<float> sigma) {
  for (std::size_t i = 1; i < t.size(); ++i) {
    const float dt = t[i] - t[i - 1];
    decay[i] = std::exp(-dt / tau);
    sigma[i] = std::sqrt(1.0f - std::exp(-2.0f * dt / tau));
  }
}

void ar1deviates(std::size_t n, std::int32_t& idum, RandomState& st, std::span<float> red) {
  for (std::size_t i = 0; i < n; ++i) red[i] = normdev(idum, st);
}

void ar1recursion(std::span<const float> decay, std::span<const float> sigma, std::span<float> red) {
  for (std::size_t i = 1; i < decay.size(); ++i) {
    const float prev = decay[i] * red[i - 1];
    const float fresh = sigma[i] * red[i];
    red[i] = prev + fresh;
  }
}

void ar1series(std::span<const float> decay, std::span<const float> sigma, std::int32_t& idum, RandomState& st,
               std::span<float> red) {
  ar1deviates(decay.size(), idum, st, red);
  ar1recursion(decay, sigma, red);
}

void ar1series(std::span<const float> t, float tau, std::int32_t& idum, RandomState& st, std::span<float> red) {
  std::vector<float> decay(t.size()), sigma(t.size());
  ar1_steps(t, tau, decay, sigma);
  ar1series(decay, sigma, idum, st, red);
}

}  // namespace vespra
