// SPDX-License-Identifier: MIT
// The ways an analysis takes the spectra of its series: the spectrum plan
// (any kernel path, batches of any size, many threads), the reference path
// (one series at a time on one thread, the reference of tests and
// benchmarks), both of the prescribed arithmetic, and the non-uniform FFT
// mode (a setting, tol > 0: double-precision sums to a relative accuracy
// near tol). Each is a SpectrumSource built for one time axis.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "output/diagnostics.h"
#include "spectrum/freqgrid.h"
#include "spectrum/kernel.h"
#include "spectrum/specplan.h"
#include "spectrum/strided.h"
#include "spectrum/threadpool.h"

namespace vespra {

// The spectra of series on one time axis, a batch at a time; every call
// reuses what the first built for the axis.
class SpectrumSource {
 public:
  virtual ~SpectrumSource() = default;
  // Series per call for an ensemble of nsim surrogates (at least 1), whose
  // spectra are all kept when `kept`; any number is taken.
  virtual std::size_t batch(std::size_t nsim, bool kept) const = 0;
  // xs[b] gives out[b] (Nout values, the rest zeroed) and freq (Nout values).
  virtual void take(std::span<const std::span<const float>> xs, std::span<float> freq,
                    std::span<const StridedView> out) = 0;
  // The share of the take() call in progress that is done, 0 .. 1, as far
  // as it is known (0 when it is not); read during the call, from the
  // pool's interrupt check on the calling thread.
  virtual double done() const { return 0.0; }
};

// Which source an analysis uses. The plan gives the same values bit for bit
// on every kernel path, batch size and thread count; the reference path
// differs from it by the rounding of the table values alone.
struct SpectrumMethod {
  bool reference = false;
  std::size_t batch = 0;               // plan: series per pass; 0 its advice (bound by memory unless every spectrum is kept)
  const KernelPath* kernel = nullptr;  // plan: nullptr the best path this machine runs

  // The SpectrumSource of the times t (which outlive it) on `pool`; `grid`
  // is freqgrid() of t and the settings, derived once by the caller.
  std::unique_ptr<SpectrumSource> make(std::span<const float> t, const SpecSettings& settings, const FreqGrid& grid,
                                       Diagnostics& diag, ThreadPool& pool) const;
  // Threads it runs on of `threads` offered, and the columns of its kernel.
  unsigned threads(unsigned offered) const { return reference ? 1 : offered; }
  std::size_t columns() const { return (kernel != nullptr ? *kernel : best_kernel()).cols; }
};

inline SpectrumMethod planned_method(std::size_t batch = 0, const KernelPath* kernel = nullptr) {
  return SpectrumMethod{false, batch, kernel};
}
inline SpectrumMethod reference_method() { return SpectrumMethod{true, 0, nullptr}; }

// ---- the non-uniform FFT mode

// Whether this build has the mode (it needs FFTW), and the one-line stop of
// a run that asks for it in a build without it.
bool nufft_built();
std::string nufft_missing_message();
// Stops (RunStop with that line) when tol > 0 and the build has no such mode.
void require_nufft(float tol);
// Makes the FFT library's planner safe for plans made on several threads at
// once (analyses side by side, Python threads). Called once when a process
// starts, before any thread makes a plan; nothing in a build without FFTW.
void prepare_nufft_planner();

// The source of the mode for the times t (which outlive it) on `pool`, to
// the relative accuracy tol > 0; `grid` as for SpectrumMethod::make. Every
// series of a pass runs wholly on one thread with its own grid, so the
// spectra are bit for bit the same for every thread count, batch and kernel
// path. Needs nufft_built().
std::unique_ptr<SpectrumSource> make_nufft_source(std::span<const float> t, const SpecSettings& settings,
                                                  const FreqGrid& grid, float tol, Diagnostics& diag, ThreadPool& pool);

// What the mode creates for a run of `shape` (shape.threads the threads of
// the pool): the plan's own bytes, what building it adds for a while (the
// segments built at once), the work space each thread keeps during the
// passes, and the series per pass it advises (the surrogates' rows kept, or
// not).
struct NufftFootprint {
  std::size_t plan = 0, building = 0, per_thread = 0, batch = 1;
};
NufftFootprint nufft_footprint(const PlanShape& shape, float tol, bool kept);

}  // namespace vespra
