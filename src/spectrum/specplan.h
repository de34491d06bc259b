// SPDX-License-Identifier: MIT
// A spectrum plan: everything the segment-averaged spectrum of any series on
// one time axis needs, built once from the times and the settings (window
// weights, time offsets, the time-axis sums), and the work space to take the
// spectra of a batch of series at once. The data spectrum is a batch of one:
// every spectrum goes through the same sums.
//
// The cosine and sine tables are never held whole (they would cost 8 bytes
// times segments, frequencies and points): each pass builds them in blocks of
// a few frequency panels by 64 points, small enough for the first-level
// cache, and applies every block to all series of the batch before building
// the next. A pass therefore costs one table build whatever its batch, and
// memory grows with the batch and the record, not with their product.
//
// The work is split over a thread pool by groups of frequency panels, each
// task writing only its own outputs, and every sum over the points is the
// plain sequential one (see kernel.h): the spectra are bit for bit the same
// for every thread count, batch size and kernel path.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mutil/settings.h"
#include "output/diagnostics.h"
#include "spectrum/component.h"
#include "spectrum/freqgrid.h"
#include "spectrum/kernel.h"
#include "spectrum/strided.h"
#include "spectrum/threadpool.h"

namespace vespra {

struct SpecSettings {
  float ofac = 0.0f;
  float hifac = kDefaultHifac;
  std::int32_t n50 = 0;
  std::int32_t iwin = 0;
};

// The sizes that fix what a plan and its passes create: points, points per
// segment, frequencies, segments, threads of the pool, kernel columns.
struct PlanShape {
  std::size_t n = 0, npseg = 0, nfreq = 0, n50 = 0, threads = 1, cols = 1;
};

// Bytes the plan creates for itself, and bytes that a pass of nb series adds
// (the packed values and the tile sums of the tasks that run at once).
std::size_t plan_bytes(const PlanShape& shape);
std::size_t pass_bytes(const PlanShape& shape, std::size_t nb);

// Most series a pass takes in one table build: bounded by memory (the work
// space near 256 MB, for runs that keep no spectrum), or not (for runs that
// keep every spectrum anyway), and never above about a thousand, where the
// build is already a small part of the pass.
std::size_t advised_batch(const PlanShape& shape, bool memory_bound);

class SpectrumPlan {
 public:
  // Builds the plan for the times t (at least one) on `pool`; the kernel path
  // chooses the instruction set of the tables and the sums, not their values. Every creation
  // goes through `storage` (allocfail on failure), which must outlive the plan.
  SpectrumPlan(std::span<const float> t, const SpecSettings& settings, ThreadPool& pool, const Storage& storage,
               const KernelPath& kernel = best_kernel());
  // The same on the grid the caller derived once from t and the settings
  // (freqgrid), which must be that grid.
  SpectrumPlan(std::span<const float> t, const SpecSettings& settings, const FreqGrid& grid, ThreadPool& pool,
               const Storage& storage, const KernelPath& kernel = best_kernel());

  const FreqGrid& grid() const { return grid_; }
  std::size_t nfreq() const { return nfreq_; }
  const KernelPath& kernel() const { return *kernel_; }

  // advised_batch for this plan; spectra() takes any number in one pass.
  std::size_t batch_limit(bool memory_bound = true) const { return advised_batch(shape(), memory_bound); }

  // The plan's sizes, as plan_bytes and pass_bytes take them.
  PlanShape shape() const;

  // The spectrum of x (as many values as times): freq(1 .. nfreq) and
  // gxx(1 .. nfreq), the rest of gxx zeroed.
  void spectrum(std::span<const float> x, std::span<float> freq, StridedView gxx);

  // xs[b] gives gxx[b], each exactly what spectrum() gives it alone; all of
  // them in one pass (one build of the tables).
  void spectra(std::span<const std::span<const float>> xs, std::span<float> freq,
               std::span<const StridedView> gxx);

  // The share of the sums of the spectra() call in progress that is done,
  // 0 .. 1; any thread may read it.
  double done() const {
    const std::size_t n = (npanels_ + group_ - 1) / group_;
    return n == 0 ? 1.0 : static_cast<double>(groups_done_.load(std::memory_order_relaxed)) / static_cast<double>(n);
  }

  // The tables, for checks: the npseg cosines and sines of segment
  // i = 1 .. n50 and frequency index k = 2 .. nfreq, built as a pass builds
  // them.
  void table_rows(std::int32_t i, std::int32_t k, std::span<float> tcos, std::span<float> tsin) const;
  float wtau(std::int32_t i, std::int32_t k) const { return wtau_[cell(i, k)]; }
  // The time-axis sums; taken by every pass, so known once a spectrum has been.
  const CellSums& sums(std::int32_t i, std::int32_t k) const { return sums_[cell(i, k)]; }
  std::span<const float> weights(std::int32_t i) const {
    return std::span<const float>(ww_).subspan(static_cast<std::size_t>(i - 1) * npseg_, npseg_);
  }
  // Angular frequency of index k = 2 .. nfreq.
  float omega(std::int32_t k) const { return w_[static_cast<std::size_t>(k - 1)]; }

 private:
  void phases(std::size_t seg, std::size_t panel);
  void build_block(std::size_t seg, std::size_t panel, std::size_t j0, std::size_t len, float* out,
                   PanelSums* sums) const;
  void pack(std::span<const std::span<const float>> xs, std::size_t q);
  void sum_group(std::size_t p0, std::size_t p1, std::size_t nb, float scale, std::span<const StridedView> gxx);

  std::size_t cell(std::int32_t i, std::int32_t k) const {
    return static_cast<std::size_t>(i - 1) * nfreq_ + static_cast<std::size_t>(k - 1);
  }

  ThreadPool& pool_;
  const Storage& storage_;
  const KernelPath* kernel_;
  SpecSettings settings_;
  FreqGrid grid_;
  std::size_t npseg_ = 0, nfreq_ = 0, n50_ = 0, npanels_ = 0;
  std::size_t group_ = 1;  // table panels per task of the sums
  std::atomic<std::size_t> groups_done_{0};  // tasks of the sums finished in the current pass
  std::size_t room_ = 0;    // sets the work space holds
  std::vector<float> t_;    // the times
  std::vector<float> w_;    // angular frequency by index
  std::vector<float> ww_;   // window weights, npseg per segment
  std::vector<float> wtau_;  // time offsets, nfreq per segment
  std::vector<CellSums> sums_;
  // Work space of one pass: the detrended, tapered values of every segment
  // packed in column panels, and their sums.
  Unfilled<float> xpack_;  // every panel that a pass reads is packed whole first
  std::vector<float> xsum_;
};

}  // namespace vespra
