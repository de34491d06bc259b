#include "spectrum/vecmath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "spectrum/simd.h"

namespace vespra {

namespace {

typedef double v4df __attribute__((vector_size(32)));
typedef std::int64_t v4di __attribute__((vector_size(32)));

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

// Four arguments at a time; false when one of them is beyond the reduction
// (large, infinite or NaN) and the caller must take the slow way for them.
inline __attribute__((always_inline)) bool four(const float* a, float* c, float* s) {
  simd::v4sf af;
  simd::load(af, a);
  const v4df x = __builtin_convertvector(af, v4df);
  const v4df big = x * kTwoOverPi + kRound;
  const v4df fn = big - kRound;
  v4di q;
  static_assert(sizeof q == sizeof big);
  __builtin_memcpy(&q, &big, sizeof q);
  const v4df r = ((x - fn * kPio2a) - fn * kPio2b) - fn * kPio2c;
  const v4df z = r * r;
  const v4df w = z * z;
  const v4df rz = r * z;
  const v4df sp = (r + rz * (S1 + z * S2)) + (rz * w) * (S3 + z * S4);
  const v4df cp = ((1.0 + z * C0) + w * C1) + (w * z) * (C2 + z * C3);
  // Quadrant q: sin is sp, cp, -sp, -cp and cos is cp, -sp, -cp, sp.
  const v4di odd = (q & 1) != 0;
  const v4di neg_s = (q & 2) != 0;
  const v4di neg_c = ((q + 1) & 2) != 0;
  v4df sv = odd ? cp : sp;
  v4df cv = odd ? sp : cp;
  sv = neg_s ? -sv : sv;
  cv = neg_c ? -cv : cv;
  const simd::v4sf sf = __builtin_convertvector(sv, simd::v4sf);
  const simd::v4sf cf = __builtin_convertvector(cv, simd::v4sf);
  simd::store(s, sf);
  simd::store(c, cf);
  const v4df ax = x < 0.0 ? -x : x;
  const v4di inrange = ax < kReduceLimit;
  return (inrange[0] & inrange[1] & inrange[2] & inrange[3]) != 0;
}

// The arguments the reduction does not serve take the library's
// double-precision functions.
void slow(const float* a, std::size_t n, float* c, float* s) {
  for (std::size_t j = 0; j < n; ++j) {
    if (!(std::fabs(a[j]) < kReduceLimit)) {
      const double x = a[j];
      c[j] = static_cast<float>(std::cos(x));
      s[j] = static_cast<float>(std::sin(x));
    }
  }
}

inline __attribute__((always_inline)) void body(const float* a, std::size_t n, float* c, float* s) {
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const bool lo = four(a + j, c + j, s + j);
    const bool hi = four(a + j + 4, c + j + 4, s + j + 4);
    if (!(lo && hi)) slow(a + j, 8, c + j, s + j);
  }
  for (; j < n; j += 4) {
    float ab[4] = {0.0f, 0.0f, 0.0f, 0.0f}, cb[4], sb[4];
    const std::size_t m = std::min<std::size_t>(4, n - j);
    for (std::size_t r = 0; r < m; ++r) ab[r] = a[j + r];
    if (!four(ab, cb, sb)) slow(ab, m, cb, sb);
    for (std::size_t r = 0; r < m; ++r) {
      c[j + r] = cb[r];
      s[j + r] = sb[r];
    }
  }
}

}  // namespace

void cossin_portable(const float* a, std::size_t n, float* c, float* s) { body(a, n, c, s); }

#if VESPRA_X86
__attribute__((target("avx2"))) void cossin_avx2(const float* a, std::size_t n, float* c, float* s) {
  body(a, n, c, s);
}
#else
void cossin_avx2(const float* a, std::size_t n, float* c, float* s) { body(a, n, c, s); }
#endif

void cossin(const float* a, std::size_t n, float* c, float* s) {
  static const bool avx2 = simd::has_avx2();
  if (avx2)
    cossin_avx2(a, n, c, s);
  else
    cossin_portable(a, n, c, s);
}

}  // namespace vespra
