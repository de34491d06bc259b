// SPDX-License-Identifier: MIT
#include "spectrum/specplan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "spectrum/component.h"
#include "spectrum/detrend.h"
#include "spectrum/simd.h"
#include "spectrum/vecmath.h"
#include "spectrum/windows.h"
#include "mutil/checked.h"

namespace vespra {

namespace {

// Points per block of the tables: a block of one panel (4 KB) stays in the
// first-level cache while every value panel of the batch passes over it.
constexpr std::size_t kBlockPoints = 64;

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

// The table loops work on 8-lane vectors: on AVX2 they stay in registers and
// take one instruction a step instead of two. Element-wise IEEE operations
// either way, so the same bits.
#if VESPRA_X86
#define VESPRA_TABLE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VESPRA_TABLE_CLONES
#endif

// The running time-axis sums of one panel over the blocks of a pass.
struct SpectrumPlan::BlockSums {
  simd::v8sf cc{}, ss{}, tcs{};
};

namespace {

FreqGrid grid_of(std::span<const float> t, const SpecSettings& settings) {
  require(!t.empty(), "SpectrumPlan: no times");
  return freqgrid(static_cast<std::int32_t>(t.size()), t.front(), t.back(), settings.n50, settings.ofac,
                  settings.hifac);
}

}  // namespace

// The time offsets of one segment and one panel of frequencies. Every sum
// runs over the points in order for each frequency; the frequencies of a
// panel are only evaluated side by side, one vector lane each. Defined
// before the constructor that calls it: clang refuses to clone a function
// for several targets after its first use.
VESPRA_TABLE_CLONES void SpectrumPlan::phases(std::size_t seg, std::size_t panel) {
  using simd::v8sf;
  constexpr std::size_t F = kPanelFreqs;
  static_assert(sizeof(v8sf) == F * sizeof(float));
  const std::size_t s0 = static_cast<std::size_t>(segstart(static_cast<std::int32_t>(seg + 1), grid_.npseg));
  const float* tt = t_.data() + s0;
  const std::size_t n = npseg_;
  const std::size_t k0 = 2 + panel * F;  // index of the panel's first frequency
  const std::size_t nvalid = std::min(F, nfreq_ + 1 - k0);

  float wl[F];
  for (std::size_t f = 0; f < F; ++f) wl[f] = f < nvalid ? w_[k0 + f - 1] : 0.0f;
  v8sf w;
  simd::load(w, wl);
  const v8sf w2 = w + w;

  float arg[kBlockPoints * F], cb[kBlockPoints * F], sb[kBlockPoints * F];
  v8sf c2 = {}, s2 = {}, tc = {}, ts = {};
  for (std::size_t j0 = 0; j0 < n; j0 += kBlockPoints) {
    const std::size_t len = std::min(kBlockPoints, n - j0);
    for (std::size_t jj = 0; jj < len; ++jj) simd::store(arg + jj * F, v8sf(w2 * tt[j0 + jj]));
    cossin(arg, len * F, cb, sb);
    for (std::size_t jj = 0; jj < len; ++jj) {
      const float tj = tt[j0 + jj];
      v8sf c, sn;
      simd::load(c, cb + jj * F);
      simd::load(sn, sb + jj * F);
      c2 = c2 + c;
      s2 = s2 + sn;
      tc = tc + tj * c;
      ts = ts + tj * sn;
    }
  }
  float c2l[F], s2l[F], tcl[F], tsl[F];
  simd::store(c2l, c2);
  simd::store(s2l, s2);
  simd::store(tcl, tc);
  simd::store(tsl, ts);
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
VESPRA_TABLE_CLONES void SpectrumPlan::build_block(std::size_t seg, std::size_t panel, std::size_t j0,
                                                   std::size_t len, float* out, BlockSums* sums) const {
  using simd::v8sf;
  constexpr std::size_t F = kPanelFreqs;
  const std::size_t s0 = static_cast<std::size_t>(segstart(static_cast<std::int32_t>(seg + 1), grid_.npseg));
  const float* tt = t_.data() + s0 + j0;
  const std::size_t k0 = 2 + panel * F;
  const std::size_t nvalid = std::min(F, nfreq_ + 1 - k0);

  float wl[F], pl[F], valid[F];
  for (std::size_t f = 0; f < F; ++f) {
    wl[f] = f < nvalid ? w_[k0 + f - 1] : 0.0f;
    pl[f] = f < nvalid ? wtau_[seg * nfreq_ + (k0 + f - 1)] : 0.0f;
    valid[f] = f < nvalid ? 1.0f : 0.0f;
  }
  v8sf w, p, keep;
  simd::load(w, wl);
  simd::load(p, pl);
  simd::load(keep, valid);

  // Zeroed only to quieten a false warning; every argument used is written.
  float arg[kBlockPoints * F] = {}, cb[kBlockPoints * F], sb[kBlockPoints * F];
  for (std::size_t jj = 0; jj < len; ++jj) simd::store(arg + jj * F, v8sf(w * tt[jj] - p));
  cossin(arg, len * F, cb, sb);
  v8sf cc = {}, ss = {}, tcs = {};
  if (sums) {
    cc = sums->cc;
    ss = sums->ss;
    tcs = sums->tcs;
  }
  for (std::size_t jj = 0; jj < len; ++jj) {
    const float tj = tt[jj];
    v8sf c, sn;
    simd::load(c, cb + jj * F);
    simd::load(sn, sb + jj * F);
    // Rows beyond the grid are zero (cos 0 times 0), so that their sums
    // stay harmless.
    c = c * keep;
    sn = sn * keep;
    float* row = out + jj * kPanelRows;
    simd::store(row, c);
    simd::store(row + F, sn);
    cc = cc + c * c;
    ss = ss + sn * sn;
    tcs = tcs + (c * tj) * sn;
  }
  if (sums) {
    sums->cc = cc;
    sums->ss = ss;
    sums->tcs = tcs;
  }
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

namespace {

// The components of the nvalid frequencies of one panel (cell sums `cells`)
// for each of nb sets (tile sums `a`, value sums `xsum`), their squared
// moduli added to gxx[b] from index at on. The steps of component() with
// sgn 1, eight frequencies at once: both branches of the sine term are
// formed and one is taken per lane, so every value is the scalar one.
VESPRA_TABLE_CLONES void add_moduli(const CellSums* cells, std::size_t nvalid, const float* a, const float* xsum,
                                    float rootn, std::size_t nb, std::span<const StridedView> gxx, std::size_t at) {
  using simd::v8sf;
  typedef std::int32_t v8si __attribute__((vector_size(32)));
  constexpr std::size_t F = kPanelFreqs;
  float rc[F] = {}, ss[F] = {}, rs[F] = {}, tcs[F] = {}, cp[F] = {}, sp[F] = {};
  for (std::size_t f = 0; f < nvalid; ++f) {
    // Lanes beyond the grid divide by 1 and are never stored.
    rc[f] = cells[f].rootcc;
    ss[f] = cells[f].ss;
    rs[f] = cells[f].rootss;
    tcs[f] = cells[f].tcs;
    cp[f] = cells[f].cosp;
    sp[f] = cells[f].sinp;
  }
  for (std::size_t f = nvalid; f < F; ++f) rc[f] = rs[f] = 1.0f;
  v8sf vrc, vss, vrs, vtcs, vcp, vsp;
  simd::load(vrc, rc);
  simd::load(vss, ss);
  simd::load(vrs, rs);
  simd::load(vtcs, tcs);
  simd::load(vcp, cp);
  simd::load(vsp, sp);
  const v8si sines = vss > 1.0e-4f;
  const v8si timed = (vtcs > 1.0e-8f) | (vtcs < -1.0e-8f);
  const v8sf zero = {};
  for (std::size_t b = 0; b < nb; ++b) {
    v8sf cx, sx;
    simd::load(cx, a + b * kPanelRows);
    simd::load(sx, a + b * kPanelRows + F);
    const v8sf re = kInvSqrt2 * cx / vrc;
    const v8sf imsin = (1.0f * kInvSqrt2) * sx / vrs;
    const float immean = (1.0f * kInvSqrt2) * xsum[b] / rootn;
    const v8sf im = sines ? imsin : (timed ? zero : zero + immean);
    const v8sf fr = re * vcp - im * vsp;
    const v8sf fi = re * vsp + im * vcp;
    float frs[F], fis[F];
    simd::store(frs, fr);
    simd::store(fis, fi);
    const StridedView& out = gxx[b];
    for (std::size_t f = 0; f < nvalid; ++f) {
      float& pw = out[at + f];
      pw = pw + frs[f] * frs[f] + fis[f] * fis[f];
    }
  }
}

}  // namespace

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
  BlockSums bs[kGroupPanels];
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
    for (BlockSums& b : bs) b = BlockSums{};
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
      float ccl[F], ssl[F], tcsl[F];
      simd::store(ccl, bs[p - p0].cc);
      simd::store(ssl, bs[p - p0].ss);
      simd::store(tcsl, bs[p - p0].tcs);
      CellSums* cells = sums_.data() + seg * nfreq_ + (k0 - 1);
      for (std::size_t f = 0; f < nvalid; ++f) {
        CellSums& cs = cells[f];
        cs.cc = ccl[f];
        cs.ss = ssl[f];
        cs.tcs = tcsl[f];
        cs.rootcc = std::sqrt(ccl[f]);
        cs.rootss = std::sqrt(ssl[f]);
      }
      add_moduli(cells, nvalid, acc.data() + (p - p0) * tile, xsum, rootn, nb, gxx, k0 - 1);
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
