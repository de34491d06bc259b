#include "spectrum/vecmath.h"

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

constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                 S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                 S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                 C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                 C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;

// Four arguments at a time (in range or not: callers fix up the others).
inline __attribute__((always_inline)) void four(const float* a, float* c, float* s) {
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
  const v4df sp = r + r * z * (S1 + z * (S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)))));
  const v4df cp = (1.0 - 0.5 * z) + z * z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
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
}

// Arguments the reduction does not serve (large, infinite or NaN) take the
// library's double-precision functions.
inline void fixup(const float* a, std::size_t n, float* c, float* s) {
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
  for (; j + 4 <= n; j += 4) four(a + j, c + j, s + j);
  if (j < n) {
    float ab[4] = {0.0f, 0.0f, 0.0f, 0.0f}, cb[4], sb[4];
    for (std::size_t r = 0; j + r < n; ++r) ab[r] = a[j + r];
    four(ab, cb, sb);
    for (std::size_t r = 0; j + r < n; ++r) {
      c[j + r] = cb[r];
      s[j + r] = sb[r];
    }
  }
  fixup(a, n, c, s);
}

}  // namespace

void cossinportable(const float* a, std::size_t n, float* c, float* s) { body(a, n, c, s); }

__attribute__((target("avx2"))) void cossinavx2(const float* a, std::size_t n, float* c, float* s) {
  body(a, n, c, s);
}

void cossin(const float* a, std::size_t n, float* c, float* s) {
  static const bool avx2 = simd::hasavx2();
  if (avx2)
    cossinavx2(a, n, c, s);
  else
    cossinportable(a, n, c, s);
}

}  // namespace vespra
