// SPDX-License-Identifier: MIT
// Sines and cosines of many single-precision arguments at once, as inline
// code that each path compiles for its own instruction set (kernel.cpp).
// Each value is evaluated in double precision (argument reduction by three
// parts of pi/2, minimax polynomials accurate to about 2^-34) and rounded
// once, so it lies within 1 ulp of the correctly rounded one and is nearly
// always that one. Only IEEE additions and multiplications are used, so every
// path and instruction set gives the same bits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "spectrum/simd.h"

namespace vespra::vecmath {

typedef double v4df __attribute__((vector_size(32)));
typedef std::int64_t v4di __attribute__((vector_size(32)));
typedef double v8df __attribute__((vector_size(64)));
typedef std::int64_t v8di __attribute__((vector_size(64)));

// The vectors of W lanes: W floats, W doubles, W 64-bit integers.
template <int W>
struct Lanes;
template <>
struct Lanes<4> {
  using F = simd::v4sf;
  using D = v4df;
  using I = v4di;
};
template <>
struct Lanes<8> {
  using F = simd::v8sf;
  using D = v8df;
  using I = v8di;
};

// pi/2 in three parts; the first two have 33 significant bits, so their
// products with a quadrant count below 2^20 are exact.
constexpr double kPio2a = 1.57079632673412561417e+00;
constexpr double kPio2b = 6.07710050630396597660e-11;
constexpr double kPio2c = 2.02226624879595063154e-21;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
// Adding and subtracting 1.5 * 2^52 rounds to the nearest whole number and
// leaves it in the low bits of the sum.
constexpr double kRound = 6755399441055744.0;
// Beyond this the quadrant count outgrows the exact products.
constexpr double kReduceLimit = 823549.0;

// Minimax polynomials on [-pi/4, pi/4] for results that are rounded to
// single precision: |sin(r)/r - s(r)| < 2^-37.5, |cos(r) - c(r)| < 2^-34.1.
constexpr double S1 = -0x15555554cbac77.0p-55, S2 = 0x111110896efbb2.0p-59, S3 = -0x1a00f9e2cae774.0p-65,
                 S4 = 0x16cd878c3b46a7.0p-71;
constexpr double C0 = -0x1ffffffd0c5e81.0p-54, C1 = 0x155553e1053a42.0p-57, C2 = -0x16c087e80f1e27.0p-62,
                 C3 = 0x199342e0ee5069.0p-68;

// W arguments at a time; false when one of them is beyond the reduction
// (large, infinite or NaN) and the caller must take the slow way for them.
// Every lane is the same chain of IEEE operations whatever W.
template <int W>
inline __attribute__((always_inline)) bool lanes(const float* a, float* c, float* s) {
  using F = typename Lanes<W>::F;
  using D = typename Lanes<W>::D;
  using I = typename Lanes<W>::I;
  F af;
  simd::load(af, a);
  const D x = __builtin_convertvector(af, D);
  const D big = x * kTwoOverPi + kRound;
  const D fn = big - kRound;
  I q;
  static_assert(sizeof q == sizeof big);
  __builtin_memcpy(&q, &big, sizeof q);
  const D r = ((x - fn * kPio2a) - fn * kPio2b) - fn * kPio2c;
  const D z = r * r;
  const D w = z * z;
  const D rz = r * z;
  const D sp = (r + rz * (S1 + z * S2)) + (rz * w) * (S3 + z * S4);
  const D cp = ((1.0 + z * C0) + w * C1) + (w * z) * (C2 + z * C3);
  // Quadrant q: sin is sp, cp, -sp, -cp and cos is cp, -sp, -cp, sp.
  const I odd = (q & 1) != 0;
  const I neg_s = (q & 2) != 0;
  const I neg_c = ((q + 1) & 2) != 0;
  D sv = odd ? cp : sp;
  D cv = odd ? sp : cp;
  sv = neg_s ? -sv : sv;
  cv = neg_c ? -cv : cv;
  const F sf = __builtin_convertvector(sv, F);
  const F cf = __builtin_convertvector(cv, F);
  simd::store(s, sf);
  simd::store(c, cf);
  const D ax = x < 0.0 ? -x : x;
  const I inrange = ax < kReduceLimit;
  std::int64_t all = -1;
  for (int l = 0; l < W; ++l) all &= inrange[l];
  return all != 0;
}

// The arguments a[j] (j < n) beyond the reduction (large, infinite or NaN)
// take the library's double-precision functions.
void library_sincos(const float* a, std::size_t n, float* c, float* s);

// c[j] = cos(a[j]) and s[j] = sin(a[j]) for j < n, W lanes at a time.
template <int W>
inline __attribute__((always_inline)) void cossin_lanes(const float* a, std::size_t n, float* c, float* s) {
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    bool ok = true;
    for (std::size_t l = 0; l < 8; l += W) ok = lanes<W>(a + j + l, c + j + l, s + j + l) && ok;
    if (!ok) library_sincos(a + j, 8, c + j, s + j);
  }
  for (; j < n; j += W) {
    float ab[W] = {}, cb[W], sb[W];
    const std::size_t m = std::min<std::size_t>(W, n - j);
    for (std::size_t r = 0; r < m; ++r) ab[r] = a[j + r];
    if (!lanes<W>(ab, cb, sb)) library_sincos(ab, m, cb, sb);
    for (std::size_t r = 0; r < m; ++r) {
      c[j + r] = cb[r];
      s[j + r] = sb[r];
    }
  }
}

}  // namespace vespra::vecmath
