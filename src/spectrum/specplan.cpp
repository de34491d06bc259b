// SPDX-License-Identifier: MIT
#include "spectrum/specplan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "spectrum/component.h"
#include "spectrum/detrend.h"
#include "spectrum/windows.h"
#include "mutil/checked.h"

namespace vespra {

namespace {

// Most table panels per task of the sums; fewer when the tasks would not
// keep every thread busy.
constexpr std::size_t kGroupPanels = 8;

// Advised sets per pass: enough that the table build is a small part of a
// pass, few enough that the work space of a long record stays near
// kBatchBytes where memory matters.
constexpr std::size_t kMaxBatch = 1024;
constexpr std::size_t kBatchBytes = std::size_t{256} << 20;


std::size_t panels_of(std::size_t nfreq) { return nfreq >= 2 ? (nfreq - 1 + kPanelFreqs - 1) / kPanelFreqs : 0; }

// Table panels per task: enough tasks to keep every thread busy.
std::size_t group_of(std::size_t npanels, std::size_t threads) {
  return std::clamp<std::size_t>(npanels / (8 * std::max<std::size_t>(threads, 1)), 1, kGroupPanels);
}

}  // namespace

std::size_t plan_bytes(const PlanShape& s) {
  const std::size_t cells = saturating_mul(s.nfreq, s.n50);
  std::size_t floats =
      saturating_add(saturating_add(s.n, s.nfreq), saturating_add(saturating_mul(s.npseg, s.n50), cells));
  return saturating_add(saturating_mul(floats, sizeof(float)), saturating_mul(cells, sizeof(CellSums)));
}

std::size_t pass_bytes(const PlanShape& s, std::size_t nb) {
  const std::size_t c = std::max<std::size_t>(s.cols, 1);
  const std::size_t padded = saturating_mul((nb + c - 1) / c, c);
  // The packed values and their sums, the tile sums of every task running at
  // once, and the detrended copy of a segment that each packing task holds.
  const std::size_t values = saturating_mul(padded, saturating_add(saturating_mul(s.n50, s.npseg), s.n50));
  const std::size_t group = group_of(panels_of(s.nfreq), s.threads);
  const std::size_t tiles = saturating_mul(saturating_mul(saturating_mul(s.threads, group), padded), kPanelRows);
  return saturating_mul(saturating_add(saturating_add(values, tiles), saturating_mul(s.threads, s.npseg)),
                        sizeof(float));
}

std::size_t advised_batch(const PlanShape& s, bool memory_bound) {
  const std::size_t c = std::max<std::size_t>(s.cols, 1);
  std::size_t most = kMaxBatch;
  if (memory_bound) most = std::min(most, kBatchBytes / std::max<std::size_t>(pass_bytes(s, c) / c, 1));
  return std::max(most, c) / c * c;
}

PlanShape SpectrumPlan::shape() const {
  return PlanShape{t_.size(), npseg_, nfreq_, n50_, pool_.size(), kernel_->cols};
}

namespace {

FreqGrid grid_of(std::span<const float> t, const SpecSettings& settings) {
  require(!t.empty(), "SpectrumPlan: no times");
  return freqgrid(static_cast<std::int32_t>(t.size()), t.front(), t.back(), settings.n50, settings.ofac,
                  settings.hifac);
}

}  // namespace

// The time offsets of one segment and one panel of frequencies.
void SpectrumPlan::phases(std::size_t seg, std::size_t panel) {
  constexpr std::size_t F = kPanelFreqs;
  const std::size_t s0 = static_cast<std::size_t>(segstart(static_cast<std::int32_t>(seg + 1), grid_.npseg));
  const std::size_t k0 = 2 + panel * F;  // index of the panel's first frequency
  const std::size_t nvalid = std::min(F, nfreq_ + 1 - k0);

  float wl[F];
  for (std::size_t f = 0; f < F; ++f) wl[f] = f < nvalid ? w_[k0 + f - 1] : 0.0f;
  float c2l[F], s2l[F], tcl[F], tsl[F];
  kernel_->phase_sums(t_.data() + s0, npseg_, wl, c2l, s2l, tcl, tsl);
  for (std::size_t f = 0; f < nvalid; ++f) {
    const std::size_t at = seg * nfreq_ + (k0 + f - 1);
    const float p = offset_phase(c2l[f], s2l[f], tcl[f], tsl[f]);
    wtau_[at] = p;
    sums_[at].cosp = std::cos(p);
    sums_[at].sinp = std::sin(p);
  }
}

SpectrumPlan::SpectrumPlan(std::span<const float> t, const SpecSettings& settings, ThreadPool& pool,
                           const Storage& storage, const KernelPath& kernel)
    : SpectrumPlan(t, settings, grid_of(t, settings), pool, storage, kernel) {}

SpectrumPlan::SpectrumPlan(std::span<const float> t, const SpecSettings& settings, const FreqGrid& grid,
                           ThreadPool& pool, const Storage& storage, const KernelPath& kernel)
    : pool_(pool), storage_(storage), kernel_(&kernel), settings_(settings), grid_(grid) {
  require(!t.empty(), "SpectrumPlan: no times");
  npseg_ = static_cast<std::size_t>(std::max(grid_.npseg, 0));
  nfreq_ = static_cast<std::size_t>(std::max(grid_.nfreq, 0));
  n50_ = static_cast<std::size_t>(std::max(settings.n50, 0));
  npanels_ = panels_of(nfreq_);
  group_ = group_of(npanels_, pool_.size());

  t_ = create<float>(storage_, t.size());
  std::copy(t.begin(), t.end(), t_.begin());

  w_ = create<float>(storage_, nfreq_);
  for (std::size_t k = 2; k <= nfreq_; ++k) w_[k - 1] = angular_frequency(static_cast<std::int64_t>(k), grid_.wstep);

  ww_ = create<float>(storage_, saturating_mul(npseg_, n50_));
  wtau_ = create<float>(storage_, saturating_mul(nfreq_, n50_));
  sums_ = create<CellSums>(storage_, saturating_mul(nfreq_, n50_));

  pool_.run(n50_, [&](std::size_t seg) {
    const std::size_t s0 = static_cast<std::size_t>(segstart(static_cast<std::int32_t>(seg + 1), grid_.npseg));
    winweights(std::span<const float>(t_).subspan(s0, npseg_), settings_.iwin,
               std::span<float>(ww_).subspan(seg * npseg_, npseg_));
  });
  pool_.run(n50_ * npanels_, [&](std::size_t task) { phases(task / npanels_, task % npanels_); });
}

// Points j0 .. j0 + len - 1 of the table panel of segment seg: for each
// point, the shifted cosines of the panel's frequencies, then their sines.
// With `sums` the block's terms are added to the panel's time-axis sums.
void SpectrumPlan::build_block(std::size_t seg, std::size_t panel, std::size_t j0, std::size_t len, float* out,
                               PanelSums* sums) const {
  constexpr std::size_t F = kPanelFreqs;
  const std::size_t s0 = static_cast<std::size_t>(segstart(static_cast<std::int32_t>(seg + 1), grid_.npseg));
  const std::size_t k0 = 2 + panel * F;
  const std::size_t nvalid = std::min(F, nfreq_ + 1 - k0);

  float wl[F], pl[F], valid[F];
  for (std::size_t f = 0; f < F; ++f) {
    wl[f] = f < nvalid ? w_[k0 + f - 1] : 0.0f;
    pl[f] = f < nvalid ? wtau_[seg * nfreq_ + (k0 + f - 1)] : 0.0f;
    valid[f] = f < nvalid ? 1.0f : 0.0f;
  }
  kernel_->table_block(t_.data() + s0 + j0, len, wl, pl, valid, out, sums);
}

void SpectrumPlan::table_rows(std::int32_t i, std::int32_t k, std::span<float> tcos, std::span<float> tsin) const {
  require(i >= 1 && static_cast<std::size_t>(i) <= n50_ && k >= 2 && static_cast<std::size_t>(k) <= nfreq_,
          "SpectrumPlan::table_rows: no such segment or frequency");
  require(tcos.size() >= npseg_ && tsin.size() >= npseg_, "SpectrumPlan::table_rows: rows shorter than a segment");
  const std::size_t seg = static_cast<std::size_t>(i - 1);
  const std::size_t r = static_cast<std::size_t>(k - 2);
  float block[kBlockPoints * kPanelRows];
  for (std::size_t j0 = 0; j0 < npseg_; j0 += kBlockPoints) {
    const std::size_t len = std::min(kBlockPoints, npseg_ - j0);
    build_block(seg, r / kPanelFreqs, j0, len, block, nullptr);
    for (std::size_t jj = 0; jj < len; ++jj) {
      tcos[j0 + jj] = block[jj * kPanelRows + r % kPanelFreqs];
      tsin[j0 + jj] = block[jj * kPanelRows + kPanelFreqs + r % kPanelFreqs];
    }
  }
}

// Detrends and tapers every segment of the sets of column panel q and packs
// them; the columns past the last set hold zeros. One task owns a whole
// panel, so no two threads write the same cache line.
void SpectrumPlan::pack(std::span<const std::span<const float>> xs, std::size_t q) {
  const std::size_t c = kernel_->cols;
  std::vector<float> xv(npseg_);
  for (std::size_t b = q * c; b < (q + 1) * c; ++b)
    for (std::size_t seg = 0; seg < n50_; ++seg) {
      float* col = xpack_.data() + seg * npseg_ * room_ + q * npseg_ * c + b % c;
      if (b >= xs.size()) {
        for (std::size_t j = 0; j < npseg_; ++j) col[j * c] = 0.0f;
        continue;
      }
      const std::size_t s0 = static_cast<std::size_t>(segstart(static_cast<std::int32_t>(seg + 1), grid_.npseg));
      std::copy_n(xs[b].begin() + static_cast<std::ptrdiff_t>(s0), npseg_, xv.begin());
      detrend(std::span<const float>(t_).subspan(s0, npseg_), xv);
      const float* ww = ww_.data() + seg * npseg_;
      float xsum = 0.0f;
      for (std::size_t j = 0; j < npseg_; ++j) {
        xv[j] = ww[j] * xv[j];
        xsum += xv[j];
      }
      xsum_[seg * room_ + b] = xsum;
      for (std::size_t j = 0; j < npseg_; ++j) col[j * c] = xv[j];
    }
}

// CX and SX of table panels p0 .. p1 - 1 for the nb sets of the pass, turned
// into components and added to the summed squared moduli, segment after
// segment. Each block of the tables is built once and every value panel of
// the batch passes over it before the next block is built.
void SpectrumPlan::sum_group(std::size_t p0, std::size_t p1, std::size_t nb, float scale,
                             std::span<const StridedView> gxx) {
  constexpr std::size_t F = kPanelFreqs;
  const std::size_t c = kernel_->cols;
  const std::size_t nq = (nb + c - 1) / c;
  const std::size_t np = p1 - p0;
  const std::size_t tile = nq * c * kPanelRows;  // sums of one panel for the whole batch
  std::vector<float> acc = create<float>(storage_, np * tile);
  float tab[kGroupPanels][kBlockPoints * kPanelRows];
  PanelSums bs[kGroupPanels];
  const float rootn = std::sqrt(static_cast<float>(npseg_));
  // The spectra of these frequencies start from zero and end scaled; one
  // frequency's values of the batch lie side by side in the ensemble's rows.
  const auto each = [&](auto&& f) {
    for (std::size_t k = 1 + p0 * F; k < std::min(nfreq_, 1 + p1 * F); ++k)
      for (std::size_t b = 0; b < nb; ++b) f(gxx[b][k]);
  };
  each([](float& v) { v = 0.0f; });

  for (std::size_t seg = 0; seg < n50_; ++seg) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (PanelSums& b : bs) b = PanelSums{};
    const float* xp = xpack_.data() + seg * npseg_ * room_;
    for (std::size_t j0 = 0; j0 < npseg_; j0 += kBlockPoints) {
      const std::size_t len = std::min(kBlockPoints, npseg_ - j0);
      for (std::size_t p = p0; p < p1; ++p) build_block(seg, p, j0, len, tab[p - p0], &bs[p - p0]);
      for (std::size_t p = p0; p < p1; ++p)
        for (std::size_t q = 0; q < nq; ++q)
          kernel_->run(tab[p - p0], xp + q * npseg_ * c + j0 * c, len, acc.data() + (p - p0) * tile + q * c * kPanelRows);
    }

    const float* xsum = xsum_.data() + seg * room_;
    for (std::size_t p = p0; p < p1; ++p) {
      const std::size_t k0 = 2 + p * F;
      const std::size_t nvalid = std::min(F, nfreq_ + 1 - k0);
      const float* ccl = bs[p - p0].cc;
      const float* ssl = bs[p - p0].ss;
      const float* tcsl = bs[p - p0].tcs;
      CellSums* cells = sums_.data() + seg * nfreq_ + (k0 - 1);
      for (std::size_t f = 0; f < nvalid; ++f) {
        CellSums& cs = cells[f];
        cs.cc = ccl[f];
        cs.ss = ssl[f];
        cs.tcs = tcsl[f];
        cs.rootcc = std::sqrt(ccl[f]);
        cs.rootss = std::sqrt(ssl[f]);
      }
      kernel_->moduli(cells, nvalid, acc.data() + (p - p0) * tile, xsum, rootn, nb, gxx, k0 - 1);
    }
  }
  each([scale](float& v) { v = scale * v; });
}

void SpectrumPlan::spectra(std::span<const std::span<const float>> xs, std::span<float> freq,
                           std::span<const StridedView> gxx) {
  require(gxx.size() == xs.size(), "SpectrumPlan::spectra: one spectrum per series");
  require(freq.size() >= nfreq_, "SpectrumPlan::spectra: output shorter than the frequency grid");
  for (const auto& x : xs) require(x.size() == t_.size(), "SpectrumPlan::spectra: times and values differ in length");
  for (const StridedView& v : gxx) require(v.size >= nfreq_, "SpectrumPlan::spectra: output shorter than the frequency grid");

  groups_done_.store(0, std::memory_order_relaxed);
  // The spectra are summed in place, segment after segment: frequencies
  // 1 .. nfreq start from zero (those of the panels in their tasks) and the
  // rest stays zero.
  for (const StridedView& v : gxx) {
    if (v.size > 0) v[0] = 0.0f;
    for (std::size_t k = std::max<std::size_t>(nfreq_, 1); k < v.size; ++k) v[k] = 0.0f;
  }
  const std::size_t nb = xs.size();
  const std::size_t c = kernel_->cols;
  const std::size_t padded = saturating_mul((nb + c - 1) / c, c);
  if (padded > room_) {
    release(xpack_);
    release(xsum_);
    xpack_ = create_unfilled<float>(storage_, saturating_mul(saturating_mul(n50_, npseg_), padded));
    xsum_ = create<float>(storage_, saturating_mul(n50_, padded));
    room_ = padded;
  }
  if (nb > 0) {
    pool_.run(padded / c, [&](std::size_t q) { pack(xs, q); });
    const float rootn = std::sqrt(static_cast<float>(npseg_));
    if (nfreq_ >= 1)
      for (std::size_t seg = 0; seg < n50_; ++seg)
        for (std::size_t b = 0; b < nb; ++b) {
          const float fr = xsum_[seg * room_ + b] / rootn, fi = 0.0f;
          float& pw = gxx[b][0];
          pw = pw + fr * fr + fi * fi;
        }
    const float q = power_scale(grid_, settings_.n50, settings_.ofac);
    pool_.run((npanels_ + group_ - 1) / group_, [&](std::size_t g) {
      sum_group(g * group_, std::min(npanels_, (g + 1) * group_), nb, q, gxx);
      groups_done_.fetch_add(1, std::memory_order_relaxed);
    });
    if (nfreq_ >= 1)
      for (const StridedView& out : gxx) out[0] = q * out[0];
  }
  fill_freq(freq.first(nfreq_), grid_.df);
}

void SpectrumPlan::spectrum(std::span<const float> x, std::span<float> freq, StridedView gxx) {
  const std::span<const float> xs[1] = {x};
  const StridedView views[1] = {gxx};
  spectra(xs, freq, views);
}

}  // namespace vespra
