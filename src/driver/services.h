// SPDX-License-Identifier: MIT
// What an analysis is given besides its series and settings: where its
// diagnostics go, the threads and the method of its spectra, and the
// caller's hooks for progress, cancellation and duplicate averaging. How the
// analysis computes, never what it computes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>

#include "mutil/series.h"
#include "mutil/tasks.h"
#include "output/diagnostics.h"
#include "spectrum/freqgrid.h"
#include "spectrum/kernel.h"
#include "spectrum/specplan.h"
#include "spectrum/strided.h"
#include "spectrum/threadpool.h"

namespace vespra {

// The spectra of series on one time axis, a batch at a time; every call
// reuses what the first built for the axis.
class BatchSpectra {
 public:
  virtual ~BatchSpectra() = default;
  // Series per call for an ensemble of nsim surrogates (at least 1), whose
  // spectra are all kept when `kept`; any number is taken.
  virtual std::size_t batch(std::size_t nsim, bool kept) const = 0;
  // xs[b] gives out[b] (Nout values, the rest zeroed) and freq (Nout values).
  virtual void spectra(std::span<const std::span<const float>> xs, std::span<float> freq,
                       std::span<const StridedView> out) = 0;
  // The share of the spectra() call in progress that is done, 0 .. 1, as
  // far as it is known (0 when it is not); read during the call, from the
  // pool's interrupt check on the calling thread.
  virtual double done() const { return 0.0; }
};

// How an analysis takes its spectra: through the spectrum plan, on a
// kernel path and in batches of some size, or through the plain
// transcription (one series at a time on one thread: the reference of tests
// and benchmarks). The plan gives the same values bit for bit on every path,
// batch size and thread count; the plain transcription differs from it by the
// rounding of the table values alone.
struct SpectrumMethod {
  bool plain = false;
  std::size_t batch = 0;               // plan: series per pass; 0 its advice (bound by memory unless every spectrum is kept)
  const KernelPath* kernel = nullptr;  // plan: nullptr the best path this machine runs

  // The BatchSpectra of the times t (which outlive it) on `pool`; `grid` is
  // freqgrid() of t and the settings, derived once by the caller.
  std::unique_ptr<BatchSpectra> make(std::span<const float> t, const SpecSettings& settings, const FreqGrid& grid,
                                     Diagnostics& diag, ThreadPool& pool) const;
  // Threads it runs on of `threads` offered, and the columns of its kernel.
  unsigned threads(unsigned offered) const { return plain ? 1 : offered; }
  std::size_t columns() const { return (kernel != nullptr ? *kernel : best_kernel()).cols; }
};

inline SpectrumMethod planned_spectra(std::size_t batch = 0, const KernelPath* kernel = nullptr) {
  return SpectrumMethod{false, batch, kernel};
}
inline SpectrumMethod plain_spectra() { return SpectrumMethod{true, 0, nullptr}; }

// Thrown from inside the analysis when the caller's cancellation check says so.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("the analysis was cancelled") {}
};

struct Services {
  explicit Services(Diagnostics& d) : diag(d) {}

  // The log, console and error streams, errflag and the storage accounting.
  Diagnostics& diag;
  // The threads of the spectra and the percentiles: `pool`, or else a pool
  // of `threads` made once the series has passed its checks (its workers
  // start with the termination signals blocked) and kept in `madepool`, so
  // that the caller's work on the result runs on the same threads.
  ThreadPool* pool = nullptr;
  std::unique_ptr<ThreadPool> madepool;
  unsigned threads = 1;
  SpectrumMethod spectra;
  // Called before surrogate isim (1 .. nsim) is drawn.
  std::function<void(std::int32_t isim, std::int32_t nsim)> progress;
  // Asked on the calling thread between steps, between batches and between
  // the tasks of the spectra (well within a second of work); true stops the
  // analysis with Cancelled.
  std::function<bool()> cancelled;
  // Called once when duplicate times were averaged, with the averaged series
  // and the number of points merged, before any spectrum is taken. It may
  // rename the series or replace it by an equal one read back from a file;
  // the analysis goes on with what it leaves.
  std::function<void(Series& series, std::int32_t merged)> averaged;

  // The threads of the last analysis as a runner of the caller's tasks
  // (the result file's rows); empty before any analysis.
  TaskRunner tasks() const {
    ThreadPool* p = pool != nullptr ? pool : madepool.get();
    return p != nullptr ? tasks_on(*p) : TaskRunner{};
  }

  void checkpoint() const {
    if (cancelled && cancelled()) throw Cancelled();
  }
};

}  // namespace vespra
