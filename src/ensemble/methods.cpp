// SPDX-License-Identifier: MIT
#include "ensemble/methods.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "mutil/checked.h"
#include "spectrum/segspec.h"
#include "spectrum/spectables.h"
#ifdef VESPRA_HAVE_FFTW
#include <fftw3.h>
#include "nufft/lsnufft.h"
#endif

namespace vespra {

namespace {

// Puts three ways of computing spectra behind the one SpectrumSource interface: a reusable plan, a
// loop over single series, and a non-uniform FFT compiled only with FFTW. SpectrumMethod::make
// chooses between the first two, and make_nufft_source builds the third. A caller asks batch() how
// many series to hand over at once and passes them to take(); the plan or tables stay in the
// source between calls. The same nufft_batch rule serves the FFT source and nufft_footprint, so a
// memory estimate follows the pass size of the run.
class PlannedSource final : public SpectrumSource {
 public:
  PlannedSource(std::span<const float> t, const SpecSettings& settings, const FreqGrid& grid, ThreadPool& pool,
                const Storage& storage, std::size_t batch, const KernelPath& kernel)
      : plan_(t, settings, grid, pool, storage, kernel), batch_(batch) {}

  std::size_t batch(std::size_t, bool kept) const override {
    // When every spectrum is kept, their matrix exists anyway and memory does
    // not bound the passes.
    return batch_ != 0 ? batch_ : plan_.batch_limit(!kept);
  }
  void take(std::span<const std::span<const float>> xs, std::span<float> freq,
            std::span<const StridedView> out) override {
    plan_.spectra(xs, freq, out);
  }
  double done() const override { return plan_.done(); }

 private:
  SpectrumPlan plan_;
  std::size_t batch_;
};

// One series at a time through segspec, which derives the grid in every call.
class ReferenceSource final : public SpectrumSource {
 public:
  ReferenceSource(std::span<const float> t, const SpecSettings& settings, const Diagnostics& diag)
      : t_(t), settings_(settings), diag_(diag) {}
  // The tables are given back by this explicit call, and copying is deleted so that two sources
  // never release the same ones.
  ~ReferenceSource() override { release_tables(tables_); }
  ReferenceSource(const ReferenceSource&) = delete;
  ReferenceSource& operator=(const ReferenceSource&) = delete;

  // take() works through its series one after another, so a larger batch would hold more rows
  // without saving work.
  std::size_t batch(std::size_t, bool) const override { return 1; }
  void take(std::span<const std::span<const float>> xs, std::span<float> freq,
            std::span<const StridedView> out) override {
    for (std::size_t b = 0; b < xs.size(); ++b) {
      // The first series builds the tables of the axis; the others reuse them.
      segspec(diag_, tables_, !tables_.built, t_, xs[b], settings_.ofac, settings_.hifac, settings_.n50,
              settings_.iwin, freq, out[b]);
    }
  }

 private:
  std::span<const float> t_;
  SpecSettings settings_;
  // Held by reference: the Diagnostics object must outlive this source.
  const Diagnostics& diag_;
  SpecTables tables_;
};

// Series per pass of the non-uniform FFT mode: each series is one thread's
// task, so two for every thread keep them busy to the end of a pass; the
// series and work rows of a batch stay near 256 MB.
std::size_t nufft_batch(const PlanShape& shape, bool kept) {
  const std::size_t threads = std::max<std::size_t>(shape.threads, 1);
  // A series costs its n values, plus a work row of nfreq values when the spectra are not kept.
  // The sums saturate because a wrapped, small product would raise the bound, and the floor of 1
  // keeps the division below from dividing by zero.
  const std::size_t perseries =
      std::max<std::size_t>(saturating_mul(saturating_add(shape.n, kept ? 0 : shape.nfreq), sizeof(float)), 1);
  const std::size_t bound = (std::size_t{256} << 20) / perseries;
  // The memory bound may cut the two series per thread, but not below one per thread. With n =
  // nfreq = 1000000 and nothing kept, a series takes 8000000 bytes and the bound is 33: 8 threads
  // get 16 series, 32 threads get 33, and 64 threads get 64, above the bound.
  return std::max<std::size_t>(std::min(2 * threads, bound), threads);
}

#ifdef VESPRA_HAVE_FFTW
class NufftSource final : public SpectrumSource {
 public:
  NufftSource(std::span<const float> t, const SpecSettings& settings, const FreqGrid& grid, float tol,
              ThreadPool& pool, const Storage& storage)
      : plan_(t, settings, grid, spectrum_nufft_options(tol), pool, storage),
        shape_{t.size(), static_cast<std::size_t>(grid.npseg), static_cast<std::size_t>(grid.nfreq),
               static_cast<std::size_t>(settings.n50), pool.size(), 1} {}

  std::size_t batch(std::size_t, bool kept) const override { return nufft_batch(shape_, kept); }
  void take(std::span<const std::span<const float>> xs, std::span<float> freq,
            std::span<const StridedView> out) override {
    plan_.spectra(xs, freq, out);
  }
  double done() const override { return plan_.done(); }

 private:
  NufftSpectrumPlan plan_;
  PlanShape shape_;
};
#endif

}  // namespace

bool nufft_built() {
#ifdef VESPRA_HAVE_FFTW
  return true;
#else
  return false;
#endif
}

std::string nufft_missing_message() {
  return "Error - tol > 0 needs the non-uniform FFT mode, which this build left out (FFTW not found)";
}

void require_nufft(float tol) {
  if (tol > 0.0f && !nufft_built()) stoplog({" " + nufft_missing_message()});
}

void prepare_nufft_planner() {
#ifdef VESPRA_HAVE_FFTW
  fftw_make_planner_thread_safe();
#endif
}

std::unique_ptr<SpectrumSource> make_nufft_source(std::span<const float> t, const SpecSettings& settings,
                                                  const FreqGrid& grid, float tol, Diagnostics& diag,
                                                  ThreadPool& pool) {
#ifdef VESPRA_HAVE_FFTW
  return std::make_unique<NufftSource>(t, settings, grid, tol, pool, diag.storage);
#else
  (void)t, (void)settings, (void)grid, (void)tol, (void)diag, (void)pool;
  stoplog({" " + nufft_missing_message()});
#endif
}

NufftFootprint nufft_footprint(const PlanShape& shape, float tol, bool kept) {
  NufftFootprint f;
  // Set for every tol and build; the byte counts stay 0 unless the mode is built and tol > 0.
  f.batch = nufft_batch(shape, kept);
#ifdef VESPRA_HAVE_FFTW
  if (tol > 0.0f) {
    const NufftOptions o = spectrum_nufft_options(tol);
    // A plan for no threads builds no segment at once: its own bytes alone.
    PlanShape alone = shape;
    alone.threads = 0;
    f.plan = NufftSpectrumPlan::plan_bytes(alone, o);
    // The difference between the plan's bytes with the pool's threads and with none is what the
    // segments under construction add. The counts are unsigned, so the subtraction relies on the
    // first being no smaller.
    f.building = NufftSpectrumPlan::plan_bytes(shape, o) - f.plan;
    f.per_thread = NufftSpectrumPlan::work_bytes(shape, o);
  }
#else
  (void)tol;
#endif
  return f;
}

std::unique_ptr<SpectrumSource> SpectrumMethod::make(std::span<const float> t, const SpecSettings& settings,
                                                     const FreqGrid& grid, Diagnostics& diag, ThreadPool& pool) const {
  // The reference path ignores grid, pool, batch and kernel.
  if (reference) return std::make_unique<ReferenceSource>(t, settings, diag);
  return std::make_unique<PlannedSource>(t, settings, grid, pool, diag.storage, batch,
                                         kernel != nullptr ? *kernel : best_kernel());
}

}  // namespace vespra
