// A spectrum plan: everything the segment-averaged spectrum of any series on
// one time axis needs, built once from the times and the settings (window
// weights, time offsets, cosine and sine tables packed for the micro-kernel,
// the time-axis sums), and the work space to take the spectra of a batch of
// series at once. The data spectrum is a batch of one: every spectrum goes
// through the same sums.
//
// The work is split over a thread pool by segment and frequency panel, each
// task writing only its own outputs, and every sum over the points is the
// plain sequential one (see kernel.h): the spectra are bit for bit the same
// for every thread count, batch size and kernel path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "output/diagnostics.h"
#include "spectrum/component.h"
#include "spectrum/freqgrid.h"
#include "spectrum/kernel.h"
#include "spectrum/strided.h"
#include "spectrum/threadpool.h"

namespace vespra {

struct SpecSettings {
  float ofac = 0.0f;
  float hifac = 0.0f;
  std::int32_t n50 = 0;
  std::int32_t iwin = 0;
};

// The time-axis sums of one segment and frequency with the square roots of
// CC and SS, which every spectrum of a batch divides by.
struct CellSums : AxisSums {
  float rootcc = 0.0f;
  float rootss = 0.0f;
};

class SpectrumPlan {
 public:
  // Builds the plan for the times t (at least one) on `pool`; the kernel path
  // chooses the instruction set of the sums, not their values. Every creation
  // goes through `storage` (allocfail on failure), which must outlive the plan.
  SpectrumPlan(std::span<const float> t, const SpecSettings& settings, ThreadPool& pool, const Storage& storage,
               const KernelPath& kernel = best_kernel());

  const FreqGrid& grid() const { return grid_; }
  std::size_t nfreq() const { return nfreq_; }
  const KernelPath& kernel() const { return *kernel_; }

  // Most series that one pass over the tables takes; spectra() takes any
  // number, in passes of this many.
  std::size_t batch_limit() const { return batch_; }

  // The spectrum of x (as many values as times): freq(1 .. nfreq) and
  // gxx(1 .. nfreq), the rest of gxx zeroed.
  void spectrum(std::span<const float> x, std::span<float> freq, StridedView gxx);

  // xs[b] gives gxx[b], each exactly what spectrum() gives it alone.
  void spectra(std::span<const std::span<const float>> xs, std::span<float> freq,
               std::span<const StridedView> gxx);

  // The tables, for checks: segment i = 1 .. n50, frequency index
  // k = 2 .. nfreq, point j = 1 .. npseg.
  float tcos(std::int32_t i, std::int32_t k, std::size_t j) const { return tables_[table_index(i, k, j)]; }
  float tsin(std::int32_t i, std::int32_t k, std::size_t j) const {
    return tables_[table_index(i, k, j) + kPanelFreqs];
  }
  float wtau(std::int32_t i, std::int32_t k) const { return wtau_[cell(i, k)]; }
  const CellSums& sums(std::int32_t i, std::int32_t k) const { return sums_[cell(i, k)]; }
  std::span<const float> weights(std::int32_t i) const {
    return std::span<const float>(ww_).subspan(static_cast<std::size_t>(i - 1) * npseg_, npseg_);
  }
  // Angular frequency of index k = 2 .. nfreq.
  float omega(std::int32_t k) const { return w_[static_cast<std::size_t>(k - 1)]; }

 private:
  void build_segment(std::size_t seg, std::size_t panel);
  void pack(std::span<const std::span<const float>> xs, std::size_t b);
  void sum_panels(std::size_t seg, std::size_t group, std::size_t nb);
  void batch_pass(std::span<const std::span<const float>> xs, std::span<const StridedView> gxx);

  std::size_t cell(std::int32_t i, std::int32_t k) const {
    return static_cast<std::size_t>(i - 1) * nfreq_ + static_cast<std::size_t>(k - 1);
  }
  std::size_t panel_start(std::size_t seg, std::size_t panel) const {
    return (seg * npanels_ + panel) * npseg_ * kPanelRows;
  }
  std::size_t table_index(std::int32_t i, std::int32_t k, std::size_t j) const {
    const std::size_t r = static_cast<std::size_t>(k - 2);
    return panel_start(static_cast<std::size_t>(i - 1), r / kPanelFreqs) + (j - 1) * kPanelRows + r % kPanelFreqs;
  }

  ThreadPool& pool_;
  const Storage& storage_;
  const KernelPath* kernel_;
  SpecSettings settings_;
  FreqGrid grid_;
  std::size_t npseg_ = 0, nfreq_ = 0, n50_ = 0, npanels_ = 0;
  std::size_t batch_ = 0;   // sets per pass, a multiple of the kernel's columns
  std::vector<float> t_;    // the times
  std::vector<float> w_;    // angular frequency by index
  std::vector<float> ww_;   // window weights, npseg per segment
  std::vector<float> wtau_;  // time offsets, nfreq per segment
  std::vector<CellSums> sums_;
  struct FreeTables {
    void operator()(float* p) const;
  };
  static std::unique_ptr<float[], FreeTables> table_storage(std::size_t n);
  std::unique_ptr<float[], FreeTables> tables_;  // panels of kPanelRows x npseg, per segment

  // Work space of one pass: the detrended, tapered values of every segment
  // packed in column panels, their sums, and the summed squared moduli.
  std::vector<float> xpack_, xsum_, power_;
};

}  // namespace vespra
