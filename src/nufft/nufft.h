// SPDX-License-Identifier: MIT
// A type-1 non-uniform FFT in double precision: for points x_j (any real
// values, taken modulo 2 pi) and complex strengths c_j,
//
//   f_m = sum_j c_j exp(i (m0 + m) x_j),   m = 0 .. nmodes - 1,
//
// to a relative accuracy near `tol` on the whole vector f. Each strength is
// spread onto an oversampled periodic grid with a smooth kernel of a few
// grid points' width, the grid is transformed with FFTW, and every mode is
// divided by the kernel's Fourier transform.
//
// The work is split by what it depends on, so that many series on the same
// points cost one spreading and one FFT each:
//   - NufftGrid: the mode range, the kernel and the fine grid, its Fourier
//     transform at every mode (by quadrature), and the FFTW plan. It depends
//     on sizes only and may serve several point sets of the same sizes.
//   - NufftPoints: the points' grid offsets, kernel values and the phases
//     that centre the mode range (the "setpts" stage).
//   - NufftWork: one grid to spread into. Each execution owns one, so
//     executions on different threads share no mutable state; the sums run
//     over the points in their order, so results do not depend on threads.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "mutil/tasks.h"
#include "output/diagnostics.h"

namespace vespra {

enum class NufftKernel {
  exp_semicircle,  // exp(beta (sqrt(1 - z^2) - 1)) on |z| <= 1
  gaussian,        // exp(-beta z^2) on |z| <= 1 (wider for the same accuracy)
};

struct NufftOptions {
  double tol = 1e-9;       // relative accuracy asked for
  double upsampfac = 2.0;  // fine grid points per mode
  NufftKernel kernel = NufftKernel::exp_semicircle;
};

// The options every face of the transform starts from: tolerance tol (0 <
// tol < 1), upsampling factor 2, the exponential-of-semicircle kernel.
NufftOptions nufft_defaults(double tol);

// The spreading kernel an option set chooses: its width in fine grid
// points, its shape parameter beta, and its value at z (|z| <= 1, else 0).
struct SpreadKernel {
  NufftKernel kind = NufftKernel::exp_semicircle;
  int width = 0;
  double beta = 0.0;
  double operator()(double z) const;
};

// Refuses tolerances outside (0, 1) and upsampling factors below 1.25
// (std::invalid_argument).
SpreadKernel spread_kernel(const NufftOptions& options);

// Smallest even number >= n whose only prime factors are 2, 3 and 5.
std::size_t smooth_size(std::size_t n);

class NufftWork;

class NufftGrid {
 public:
  // Modes m0 .. m0 + nmodes - 1 (nmodes >= 1); the kernel's transform is
  // evaluated in blocks of modes through `tasks` (none: on this thread).
  // Creates the FFTW plan: FFTW's planner is not thread-safe, so grids are
  // made from one thread at a time.
  NufftGrid(std::size_t nmodes, std::int64_t m0, const NufftOptions& options, const Storage& storage,
            const TaskRunner& tasks = {});
  ~NufftGrid();
  NufftGrid(const NufftGrid&) = delete;
  NufftGrid& operator=(const NufftGrid&) = delete;

  std::size_t nmodes() const { return nmodes_; }
  std::int64_t first_mode() const { return m0_; }
  std::size_t fine_size() const { return nf_; }
  const SpreadKernel& kernel() const { return kernel_; }
  const Storage& storage() const { return storage_; }
  // The mode m0 + shift sits at the centre of the fine grid's band.
  std::int64_t shift() const { return shift_; }

  // A grid to spread into (fine_size() + width complex values).
  NufftWork work() const;

 private:
  friend class NufftPoints;
  // Sizes, fixed by the options and the mode range.
  const Storage& storage_;
  SpreadKernel kernel_;
  std::size_t nmodes_ = 0, nf_ = 0;
  std::int64_t m0_ = 0, shift_ = 0;
  // 1 / (kernel transform) at every mode, from Gauss-Legendre quadrature.
  std::vector<double> deconv_;
  // The FFT of the fine grid (sign +1, in place), planned on an aligned grid.
  void* fft_ = nullptr;
};

class NufftWork {
 public:
  NufftWork() = default;
  std::size_t size() const { return size_; }

 private:
  friend class NufftGrid;
  friend class NufftPoints;
  struct Free {
    void operator()(std::complex<double>* p) const;
  };
  std::unique_ptr<std::complex<double>[], Free> grid_;
  std::size_t size_ = 0;
};

class NufftPoints {
 public:
  // The points x (copied into the plan's own tables) on `grid`, which must
  // outlive them.
  NufftPoints(const NufftGrid& grid, std::span<const double> x);

  std::size_t size() const { return npts_; }
  const NufftGrid& grid() const { return *grid_; }

  // f (nmodes values) from the complex strengths c (one per point), using
  // `work` (from grid().work()) as the fine grid.
  void execute(std::span<const std::complex<double>> c, std::span<std::complex<double>> f, NufftWork& work) const;
  // The same for real strengths.
  void execute(std::span<const double> c, std::span<std::complex<double>> f, NufftWork& work) const;

 private:
  template <class Strength>
  void spread(Strength strength, NufftWork& work) const;
  void gather(std::span<std::complex<double>> f, NufftWork& work) const;

  const NufftGrid* grid_;
  std::size_t npts_ = 0;
  // Per point: the first fine grid index it reaches, the kernel's values on
  // the width points from there, and exp(i shift x_j), which moves the mode
  // range to the centre of the grid's band.
  std::vector<std::uint32_t> first_;
  std::vector<double> values_;
  std::vector<std::complex<double>> centre_;
};

}  // namespace vespra
