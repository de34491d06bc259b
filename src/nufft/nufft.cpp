// SPDX-License-Identifier: MIT
#include "nufft/nufft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "mutil/checked.h"

namespace vespra {

namespace {

constexpr double kPi = std::numbers::pi;

// Gauss-Legendre nodes and weights on [-1, 1], the positive half (q even):
// Newton's iteration on the Legendre polynomial from Chebyshev-like guesses.
void gauss_legendre_half(std::size_t q, std::vector<double>& x, std::vector<double>& w) {
  x.clear();
  w.clear();
  for (std::size_t i = 1; i <= q / 2; ++i) {
    double z = std::cos(kPi * (static_cast<double>(i) - 0.25) / (static_cast<double>(q) + 0.5));
    double dp = 0.0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1.0, p1 = z;
      for (std::size_t k = 2; k <= q; ++k) {
        const double p2 = ((2.0 * static_cast<double>(k) - 1.0) * z * p1 - (static_cast<double>(k) - 1.0) * p0) /
                          static_cast<double>(k);
        p0 = p1;
        p1 = p2;
      }
      dp = static_cast<double>(q) * (z * p1 - p0) / (z * z - 1.0);
      const double step = p1 / dp;
      z -= step;
      if (std::fabs(step) < 1e-16) break;
    }
    x.push_back(z);
    w.push_back(2.0 / ((1.0 - z * z) * dp * dp));
  }
}

}  // namespace

NufftOptions nufft_defaults(double tol) {
  NufftOptions o;
  o.tol = tol;
  return o;
}

double SpreadKernel::operator()(double z) const {
  if (!(std::fabs(z) <= 1.0)) return 0.0;
  if (kind == NufftKernel::gaussian) return std::exp(-beta * z * z);
  return std::exp(beta * (std::sqrt(1.0 - z * z) - 1.0));
}

SpreadKernel spread_kernel(const NufftOptions& o) {
  require(o.tol > 0.0 && o.tol < 1.0, "nufft: the tolerance must lie in (0, 1)");
  require(o.upsampfac >= 1.25, "nufft: the upsampling factor must be at least 1.25");
  const double sigma = o.upsampfac;
  SpreadKernel k;
  k.kind = o.kernel;
  if (o.kernel == NufftKernel::exp_semicircle) {
    // The width that reaches tol at this oversampling; at 2, one point per
    // decimal digit and one more.
    const double w = sigma == 2.0 ? std::ceil(std::log10(1.0 / o.tol)) + 1.0
                                  : std::ceil(std::log(1.0 / o.tol) / (kPi * std::sqrt(1.0 - 1.0 / sigma)));
    k.width = std::max(2, static_cast<int>(w));
    k.beta = (sigma == 2.0 ? 2.30 : 0.97 * kPi * (1.0 - 0.5 / sigma)) * k.width;
  } else {
    // A Gaussian truncated where it has fallen as far as its aliasing error:
    // both near exp(-pi w (sigma - 1) / (2 sigma - 1)).
    const double w = std::ceil(2.0 * std::log(1.0 / o.tol) * (sigma - 0.5) / (kPi * (sigma - 1.0)));
    k.width = std::max(2, static_cast<int>(w));
    k.beta = kPi * 0.5 * k.width * (sigma - 0.5) / sigma;
  }
  return k;
}

std::size_t smooth_size(std::size_t n) {
  std::size_t m = std::max<std::size_t>(n + (n & 1), 2);
  for (;; m += 2) {
    std::size_t r = m;
    for (std::size_t p : {2u, 3u, 5u})
      while (r % p == 0) r /= p;
    if (r == 1) return m;
  }
}

void NufftWork::Free::operator()(std::complex<double>* p) const { fftw_free(p); }

NufftWork NufftGrid::work() const {
  const std::size_t n = nf_ + static_cast<std::size_t>(kernel_.width);
  if (n > storage_.limit / sizeof(std::complex<double>)) allocfail(storage_, 'a');
  NufftWork w;
  auto* p = static_cast<std::complex<double>*>(fftw_malloc(n * sizeof(std::complex<double>)));
  if (p == nullptr) allocfail(storage_, 'a');
  w.grid_.reset(p);
  w.size_ = n;
  return w;
}

NufftGrid::NufftGrid(std::size_t nmodes, std::int64_t m0, const NufftOptions& options, const Storage& storage,
                     const TaskRunner& tasks)
    : storage_(storage), kernel_(spread_kernel(options)), nmodes_(nmodes), m0_(m0) {
  require(nmodes >= 1, "nufft: no modes");
  const std::size_t w = static_cast<std::size_t>(kernel_.width);
  const double want = std::ceil(options.upsampfac * static_cast<double>(nmodes));
  require(want < 1e15, "nufft: too many modes");
  nf_ = smooth_size(std::max(static_cast<std::size_t>(want), 2 * w));
  require(nf_ < (std::size_t{1} << 31), "nufft: fine grid too large");
  shift_ = m0 + static_cast<std::int64_t>(nmodes / 2);

  // The spread grid's transform at mode k is the kernel's Fourier transform
  // (w/2) * integral over [-1, 1] of phi(z) cos(k alpha z) dz, alpha = pi w / nf.
  // The quadrature has a few nodes per kernel point; phi is smooth and falls
  // to near zero at the ends.
  std::vector<double> zq, wq;
  gauss_legendre_half(4 * w + 40, zq, wq);
  std::vector<double> phiq(zq.size());
  for (std::size_t i = 0; i < zq.size(); ++i) phiq[i] = 2.0 * wq[i] * kernel_(zq[i]);
  const double alpha = kPi * static_cast<double>(w) / static_cast<double>(nf_);
  deconv_ = create<double>(storage_, nmodes);
  constexpr std::size_t kBlock = 4096;
  run_tasks(tasks, (nmodes + kBlock - 1) / kBlock, [&](std::size_t b) {
    for (std::size_t m = b * kBlock; m < std::min(nmodes, (b + 1) * kBlock); ++m) {
      const double xi = static_cast<double>(static_cast<std::int64_t>(m) + m0 - shift_) * alpha;
      double p = 0.0;
      for (std::size_t i = 0; i < zq.size(); ++i) p += phiq[i] * std::cos(xi * zq[i]);
      deconv_[m] = 1.0 / (0.5 * static_cast<double>(w) * p);
    }
  });

  NufftWork probe = work();
  auto* g = reinterpret_cast<fftw_complex*>(probe.grid_.get());
  fft_ = fftw_plan_dft_1d(static_cast<int>(nf_), g, g, FFTW_BACKWARD, FFTW_ESTIMATE);
  if (fft_ == nullptr) throw std::runtime_error("nufft: FFTW could not plan the transform");
}

NufftGrid::~NufftGrid() {
  if (fft_) fftw_destroy_plan(static_cast<fftw_plan>(fft_));
}

NufftPoints::NufftPoints(const NufftGrid& grid, std::span<const double> x) : grid_(&grid), npts_(x.size()) {
  const std::size_t w = static_cast<std::size_t>(grid.kernel_.width);
  const std::size_t nf = grid.nf_;
  const Storage& st = grid.storage_;
  first_ = create<std::uint32_t>(st, npts_);
  values_ = create<double>(st, saturating_mul(npts_, w));
  centre_ = create<std::complex<double>>(st, npts_);
  const double h = 2.0 * kPi / static_cast<double>(nf);
  const double half = 0.5 * static_cast<double>(w);
  for (std::size_t j = 0; j < npts_; ++j) {
    require(std::isfinite(x[j]), "nufft: a point is not finite");
    // The point in [0, 2 pi) in grid units, and the first of the w grid
    // points within half a width of it (the grid is periodic; the spread
    // grid carries w extra points that fold back onto the first ones).
    double r = std::fmod(x[j], 2.0 * kPi);
    if (r < 0.0) r += 2.0 * kPi;
    double u = r / h;
    if (u >= static_cast<double>(nf)) u -= static_cast<double>(nf);
    const double l0 = std::ceil(u - half);
    for (std::size_t i = 0; i < w; ++i) values_[j * w + i] = grid.kernel_((u - (l0 + static_cast<double>(i))) / half);
    const std::int64_t li = static_cast<std::int64_t>(l0);
    first_[j] = static_cast<std::uint32_t>(li < 0 ? li + static_cast<std::int64_t>(nf) : li);
    // exp(i shift x) from the reduced angle (shift is an integer).
    const double a = std::fmod(static_cast<double>(grid.shift_) * r, 2.0 * kPi);
    centre_[j] = std::polar(1.0, a);
  }
}

template <class Strength>
void NufftPoints::spread(Strength strength, NufftWork& work) const {
  const NufftGrid& g = *grid_;
  const std::size_t w = static_cast<std::size_t>(g.kernel_.width);
  require(work.size_ == g.nf_ + w, "nufft: work grid of another size");
  double* grid = reinterpret_cast<double*>(work.grid_.get());
  std::fill(grid, grid + 2 * work.size_, 0.0);
  for (std::size_t j = 0; j < npts_; ++j) {
    // The product written out: std::complex's operator* checks for
    // infinities on every call.
    double cr, ci;
    strength(j, centre_[j], cr, ci);
    const double* v = values_.data() + j * w;
    double* out = grid + 2 * static_cast<std::size_t>(first_[j]);
    for (std::size_t i = 0; i < w; ++i) {
      out[2 * i] += cr * v[i];
      out[2 * i + 1] += ci * v[i];
    }
  }
  // The points past the end of the period belong to its start.
  std::complex<double>* z = work.grid_.get();
  for (std::size_t i = 0; i < w; ++i) z[i] += z[g.nf_ + i];
}

void NufftPoints::gather(std::span<std::complex<double>> f, NufftWork& work) const {
  const NufftGrid& g = *grid_;
  require(f.size() >= g.nmodes_, "nufft: output shorter than the modes");
  std::complex<double>* z = work.grid_.get();
  fftw_execute_dft(static_cast<fftw_plan>(g.fft_), reinterpret_cast<fftw_complex*>(z), reinterpret_cast<fftw_complex*>(z));
  const std::int64_t nf = static_cast<std::int64_t>(g.nf_);
  for (std::size_t m = 0; m < g.nmodes_; ++m) {
    std::int64_t k = static_cast<std::int64_t>(m) + g.m0_ - g.shift_;
    if (k < 0) k += nf;
    f[m] = z[k] * g.deconv_[m];
  }
}

void NufftPoints::execute(std::span<const std::complex<double>> c, std::span<std::complex<double>> f,
                          NufftWork& work) const {
  require(c.size() == npts_, "nufft: one strength per point");
  spread(
      [&](std::size_t j, std::complex<double> e, double& cr, double& ci) {
        cr = c[j].real() * e.real() - c[j].imag() * e.imag();
        ci = c[j].real() * e.imag() + c[j].imag() * e.real();
      },
      work);
  gather(f, work);
}

void NufftPoints::execute(std::span<const double> c, std::span<std::complex<double>> f, NufftWork& work) const {
  require(c.size() == npts_, "nufft: one strength per point");
  spread(
      [&](std::size_t j, std::complex<double> e, double& cr, double& ci) {
        cr = c[j] * e.real();
        ci = c[j] * e.imag();
      },
      work);
  gather(f, work);
}

}  // namespace vespra
