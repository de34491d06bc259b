// SPDX-License-Identifier: MIT
#include "ensemble/methods.h"

#include <utility>
#include <vector>

#include "spectrum/segspec.h"
#include "spectrum/spectables.h"

namespace vespra {

namespace {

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
  ~ReferenceSource() override { release_tables(tables_); }
  ReferenceSource(const ReferenceSource&) = delete;
  ReferenceSource& operator=(const ReferenceSource&) = delete;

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
  const Diagnostics& diag_;
  SpecTables tables_;
};

}  // namespace

std::unique_ptr<SpectrumSource> SpectrumMethod::make(std::span<const float> t, const SpecSettings& settings,
                                                     const FreqGrid& grid, Diagnostics& diag, ThreadPool& pool) const {
  if (reference) return std::make_unique<ReferenceSource>(t, settings, diag);
  return std::make_unique<PlannedSource>(t, settings, grid, pool, diag.storage, batch,
                                         kernel != nullptr ? *kernel : best_kernel());
}

}  // namespace vespra
