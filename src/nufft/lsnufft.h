// SPDX-License-Identifier: MIT
// The segment-averaged Lomb-Scargle spectrum with non-uniform FFTs: the same
// segments, detrending, window and normalisation as SpectrumPlan, with every
// sum over the points formed in double precision to a relative accuracy near
// `tol` instead of point by point.
//
// For segment i with first time t0 and angular step dw = wstep, the phases
// theta_j = dw (t_j - t0) put frequency index m at m theta_j. Per series one
// transform gives Z_m = sum_j y_j exp(i m theta_j) of the detrended, tapered
// values; the time axis alone gives, once per plan, W_m = sum_j exp(2 i m
// theta_j) and T_m = sum_j t_j exp(2 i m theta_j) (the transform of the
// points 2 theta_j). From these: the offset phase phi = arg W_m (where W_m
// nearly vanishes, arg T_m - pi/2), CC and SS = (n +- Re(W_m e^{-i phi})) / 2,
// TCS = Im(T_m e^{-i phi}) / 2, and CX + i SX = Z_m e^{-i phi / 2}; the
// periodogram is CX^2 / (2 CC) + SX^2 / (2 SS), with the small-SS branch of
// the exact path.
//
// A pass takes the series of a batch on the threads of the pool, each series
// wholly on one thread with its own grid: the spectra are bit for bit the
// same for every thread count and batch.
#pragma once

#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "nufft/nufft.h"
#include "output/diagnostics.h"
#include "spectrum/freqgrid.h"
#include "spectrum/specplan.h"
#include "spectrum/strided.h"
#include "spectrum/threadpool.h"

namespace vespra {

// The transform options for a spectrum to the relative accuracy tol at every
// frequency whose power exceeds 1e-6 of the largest. A transform's error is
// spread evenly over its modes, near its tolerance times their root mean
// square: a power a millionth of the largest sees it a thousand times
// larger, so the transform runs a thousand times finer (three more kernel
// points), though never finer than double precision carries.
NufftOptions spectrum_nufft_options(double tol);

class NufftSpectrumPlan {
 public:
  // The plan for the times t on the grid the caller derived from t and the
  // settings (freqgrid), with the transform options `options`
  // (spectrum_nufft_options(tol) for a spectrum to the accuracy tol).
  // Every creation goes through `storage`, which must outlive the plan, as
  // must `pool`. Plans are made from one thread at a time (FFTW's planner).
  NufftSpectrumPlan(std::span<const float> t, const SpecSettings& settings, const FreqGrid& grid,
                    const NufftOptions& options, ThreadPool& pool, const Storage& storage);
  NufftSpectrumPlan(std::span<const float> t, const SpecSettings& settings, const NufftOptions& options,
                    ThreadPool& pool, const Storage& storage);

  const FreqGrid& grid() const { return grid_; }
  std::size_t nfreq() const { return nfreq_; }
  const NufftOptions& options() const { return options_; }

  // As SpectrumPlan: freq(1 .. nfreq) and gxx(1 .. nfreq), the rest of gxx
  // zeroed; each value the double-precision spectrum rounded once.
  void spectrum(std::span<const float> x, std::span<float> freq, StridedView gxx);
  void spectra(std::span<const std::span<const float>> xs, std::span<float> freq, std::span<const StridedView> gxx);
  // The spectra in double precision, nfreq values each.
  void spectra(std::span<const std::span<const float>> xs, std::span<const std::span<double>> gxx);

  // The share of the series of the pass in progress that is done, 0 .. 1.
  double done() const {
    const std::size_t n = pass_size_.load(std::memory_order_relaxed);
    return n == 0 ? 1.0 : static_cast<double>(series_done_.load(std::memory_order_relaxed)) / static_cast<double>(n);
  }

  // Bytes a plan creates for itself and per thread of a pass.
  static std::size_t plan_bytes(const PlanShape& shape, const NufftOptions& options);
  static std::size_t work_bytes(const PlanShape& shape, const NufftOptions& options);

 private:
  // What the time axis gives one segment and frequency: the rotation
  // exp(-i phi / 2), 1 / (2 CC), 1 / (2 SS), and how the sine term is taken.
  struct ModeAxis {
    double rc = 1.0, rs = 0.0;
    double icc = 0.0, iss = 0.0;
    enum Sine : std::uint8_t { sums, mean, none } sine = sums;
  };
  // The work space of one series in flight.
  struct Work {
    NufftWork grid;
    std::vector<std::complex<double>> z;
    std::vector<double> power, y;
    std::vector<float> xv;
  };

  void build_segment(std::size_t seg);
  void series_power(std::span<const float> x, Work& w) const;
  template <class Store>
  void pass(std::span<const std::span<const float>> xs, Store store);
  std::unique_ptr<Work> take();
  void give(std::unique_ptr<Work> w);

  ThreadPool& pool_;
  const Storage& storage_;
  SpecSettings settings_;
  FreqGrid grid_;
  NufftOptions options_;
  std::size_t n_ = 0, npseg_ = 0, nfreq_ = 0, n50_ = 0;
  std::vector<float> t_;   // the times
  std::vector<float> ww_;  // window weights, npseg per segment
  // The transform's grid (modes 0 .. nfreq - 1), the points of every
  // segment, and what their time axes give (nfreq per segment; mode 0 unused).
  std::unique_ptr<NufftGrid> fine_;
  std::vector<std::unique_ptr<NufftPoints>> points_;
  std::vector<ModeAxis> axis_;
  // Work spaces of finished series, for the next ones.
  std::mutex spare_mu_;
  std::vector<std::unique_ptr<Work>> spare_;
  std::atomic<std::size_t> series_done_{0}, pass_size_{0};
};

}  // namespace vespra
