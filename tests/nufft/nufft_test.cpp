// SPDX-License-Identifier: MIT
// The type-1 non-uniform FFT against the direct sum, for every kernel and a
// range of tolerances, mode ranges and point spreads.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "nufft/nufft.h"
#include "support/synthetic.h"

namespace vespra {
namespace {

using cplx = std::complex<double>;

// f_m = sum_j c_j exp(i (m0 + m) x_j), term by term.
std::vector<cplx> direct(const std::vector<double>& x, const std::vector<cplx>& c, std::int64_t m0, std::size_t nm) {
  std::vector<cplx> f(nm);
  for (std::size_t m = 0; m < nm; ++m) {
    cplx s = 0.0;
    const double k = static_cast<double>(m0 + static_cast<std::int64_t>(m));
    for (std::size_t j = 0; j < x.size(); ++j) s += c[j] * cplx(std::cos(k * x[j]), std::sin(k * x[j]));
    f[m] = s;
  }
  return f;
}

struct Case {
  double tol;
  NufftKernel kernel;
  std::int64_t m0;
  std::size_t nmodes;
  double span;  // points uniform in [-span, span)
};

class NufftAgainstDirect : public ::testing::TestWithParam<Case> {};

TEST_P(NufftAgainstDirect, ModesWithinTenTimesTheTolerance) {
  const Case cs = GetParam();
  test::TestRng rng(17 + cs.nmodes);
  const std::size_t n = 400;
  std::vector<double> x(n);
  std::vector<cplx> c(n);
  for (std::size_t j = 0; j < n; ++j) {
    x[j] = cs.span * (2.0 * rng.uniform() - 1.0);
    c[j] = cplx(rng.normal(), rng.normal());
  }
  NufftOptions o = nufft_defaults(cs.tol);
  o.kernel = cs.kernel;
  const Storage storage;
  const NufftGrid grid(cs.nmodes, cs.m0, o, storage);
  const NufftPoints pts(grid, x);
  NufftWork work = grid.work();
  std::vector<cplx> f(cs.nmodes);
  pts.execute(c, f, work);
  const std::vector<cplx> want = direct(x, c, cs.m0, cs.nmodes);

  double e2 = 0.0, w2 = 0.0;
  for (std::size_t m = 0; m < cs.nmodes; ++m) {
    e2 += std::norm(f[m] - want[m]);
    w2 += std::norm(want[m]);
  }
  EXPECT_LE(std::sqrt(e2 / w2), 10.0 * cs.tol);
  // Mode by mode, relative where the mode is not below the typical one (the
  // error spreads evenly over the modes, so small modes see it larger).
  const double rms = std::sqrt(w2 / static_cast<double>(cs.nmodes));
  for (std::size_t m = 0; m < cs.nmodes; ++m)
    if (std::abs(want[m]) > rms) {
      EXPECT_LE(std::abs(f[m] - want[m]), 10.0 * cs.tol * std::abs(want[m])) << "mode " << cs.m0 + std::int64_t(m);
    }

  // A second set of strengths on the same points: a plan serves many.
  std::vector<double> r(n);
  for (double& v : r) v = rng.normal();
  std::vector<cplx> cr(r.begin(), r.end());
  pts.execute(r, f, work);
  const std::vector<cplx> wantr = direct(x, cr, cs.m0, cs.nmodes);
  e2 = w2 = 0.0;
  for (std::size_t m = 0; m < cs.nmodes; ++m) {
    e2 += std::norm(f[m] - wantr[m]);
    w2 += std::norm(wantr[m]);
  }
  EXPECT_LE(std::sqrt(e2 / w2), 10.0 * cs.tol);
}

constexpr double kPi = std::numbers::pi;
INSTANTIATE_TEST_SUITE_P(
    Table, NufftAgainstDirect,
    ::testing::Values(Case{1e-6, NufftKernel::exp_semicircle, -60, 120, kPi},
                      Case{1e-9, NufftKernel::exp_semicircle, -60, 121, kPi},
                      Case{1e-12, NufftKernel::exp_semicircle, -60, 120, kPi},
                      // One-sided mode ranges and points wrapping several periods.
                      Case{1e-6, NufftKernel::exp_semicircle, 0, 301, 3.0 * kPi},
                      Case{1e-9, NufftKernel::exp_semicircle, 0, 300, 0.4 * kPi},
                      Case{1e-12, NufftKernel::exp_semicircle, 5, 257, 3.0 * kPi},
                      Case{1e-6, NufftKernel::gaussian, 0, 200, kPi},
                      Case{1e-9, NufftKernel::gaussian, -100, 200, 2.0 * kPi},
                      Case{1e-12, NufftKernel::gaussian, 0, 199, kPi},
                      // Fewer modes than the kernel is wide.
                      Case{1e-9, NufftKernel::exp_semicircle, 0, 3, kPi}));

TEST(NufftOptions, WidthFollowsTheTolerance) {
  const Storage storage;
  EXPECT_EQ(spread_kernel(nufft_defaults(1e-6)).width, 7);
  EXPECT_EQ(spread_kernel(nufft_defaults(1e-9)).width, 10);
  EXPECT_NEAR(spread_kernel(nufft_defaults(1e-9)).beta, 23.0, 1e-12);
  EXPECT_EQ(nufft_defaults(1e-9).upsampfac, 2.0);
  EXPECT_THROW(spread_kernel(nufft_defaults(0.0)), std::invalid_argument);
  EXPECT_THROW(spread_kernel(nufft_defaults(1.0)), std::invalid_argument);
  EXPECT_THROW(NufftGrid(0, 0, nufft_defaults(1e-6), storage), std::invalid_argument);
  for (std::size_t n : {1u, 7u, 98u, 1000u, 1537u}) {
    const std::size_t m = smooth_size(n);
    EXPECT_GE(m, n);
    EXPECT_EQ(m % 2, 0u);
    std::size_t r = m;
    for (std::size_t p : {2u, 3u, 5u})
      while (r % p == 0) r /= p;
    EXPECT_EQ(r, 1u) << m;
  }
}

}  // namespace
}  // namespace vespra
