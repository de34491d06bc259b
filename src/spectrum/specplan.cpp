#include "spectrum/specplan.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include "spectrum/component.h"
#include "spectrum/detrend.h"
#include "spectrum/simd.h"
#include "spectrum/vecmath.h"
#include "spectrum/windows.h"

namespace vespra {

namespace {

// Points per block of the sums: a block of one table panel (16 KB) stays in
// the first-level cache while every value panel of the batch passes over it.
constexpr std::size_t kBlockPoints = 256;

// Table panels per task of the sums.
constexpr std::size_t kGroupPanels = 4;

// Most sets per pass; the tile sums of a whole pass live on the task's stack.
constexpr std::size_t kMaxBatch = 120;

// Work space of one pass is kept below this, so that long records take
// smaller batches instead of more memory.
constexpr std::size_t kBatchBytes = std::size_t{16} << 20;

// Points per block of the table build.
constexpr std::size_t kTrigBlock = 64;

void require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(what);
}

constexpr std::size_t kNoSize = std::numeric_limits<std::size_t>::max();

// a * b, or kNoSize when the product does not fit (a request that must fail).
std::size_t mul(std::size_t a, std::size_t b) {
  if (a != 0 && b > kNoSize / a) return kNoSize;
  return a * b;
}

}  // namespace

void SpectrumPlan::FreeTables::operator()(float* p) const { std::free(p); }

// Left uninitialised: the build writes every element, first touching the
// pages on the threads that fill them. Whole huge pages where the system
// grants them: the kernel streams the tables once per pass, and the build
// takes a five-hundredth of the page faults.
std::unique_ptr<float[], SpectrumPlan::FreeTables> SpectrumPlan::table_storage(std::size_t n) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  const std::size_t bytes = mul(n, sizeof(float));
  if (bytes == kNoSize || bytes > kNoSize - kHuge) return nullptr;
  const std::size_t rounded = std::max(kHuge, (bytes + kHuge - 1) / kHuge * kHuge);
  void* p = std::aligned_alloc(kHuge, rounded);
#ifdef MADV_HUGEPAGE
  if (p) madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return std::unique_ptr<float[], FreeTables>(static_cast<float*>(p));
}

SpectrumPlan::SpectrumPlan(std::span<const float> t, const SpecSettings& settings, ThreadPool& pool,
                           const Storage& storage, const KernelPath& kernel)
    : pool_(pool), storage_(storage), kernel_(&kernel), settings_(settings) {
  require(!t.empty(), "SpectrumPlan: no times");
  const std::int32_t n = static_cast<std::int32_t>(t.size());
  grid_ = freqgrid(n, t.front(), t.back(), settings.n50, settings.ofac, settings.hifac);
  npseg_ = static_cast<std::size_t>(std::max(grid_.npseg, 0));
  nfreq_ = static_cast<std::size_t>(std::max(grid_.nfreq, 0));
  n50_ = static_cast<std::size_t>(std::max(settings.n50, 0));
  npanels_ = nfreq_ >= 2 ? (nfreq_ - 1 + kPanelFreqs - 1) / kPanelFreqs : 0;

  t_ = create<float>(storage_, t.size());
  std::copy(t.begin(), t.end(), t_.begin());

  w_ = create<float>(storage_, nfreq_);
  for (std::size_t k = 2; k <= nfreq_; ++k) w_[k - 1] = angular_frequency(static_cast<std::int64_t>(k), grid_.wstep);

  ww_ = create<float>(storage_, mul(npseg_, n50_));
  wtau_ = create<float>(storage_, mul(nfreq_, n50_));
  sums_ = create<CellSums>(storage_, mul(nfreq_, n50_));
  const std::size_t ntable = mul(mul(mul(n50_, npanels_), npseg_), kPanelRows);
  if (ntable > storage_.limit / sizeof(float)) allocfail(storage_, 'a');
  tables_ = table_storage(ntable);
  if (!tables_) allocfail(storage_, 'a');

  const std::size_t perset = sizeof(float) * (n50_ * npseg_ + n50_ + nfreq_) + 1;
  const std::size_t c = kernel_->cols;
  batch_ = std::clamp(kBatchBytes / perset, c, kMaxBatch) / c * c;

  pool_.run(n50_, [&](std::size_t seg) {
    const std::size_t s0 = static_cast<std::size_t>(segstart(static_cast<std::int32_t>(seg + 1), grid_.npseg));
    winweights(std::span<const float>(t_).subspan(s0, npseg_), settings_.iwin,
               std::span<float>(ww_).subspan(seg * npseg_, npseg_));
  });
  pool_.run(n50_ * npanels_, [&](std::size_t task) { build_segment(task / npanels_, task % npanels_); });
}

// The tables of one segment and one panel of frequencies. Every sum runs over
// the points in order for each frequency; the frequencies of a panel are only
// evaluated side by side, one vector lane each.
void SpectrumPlan::build_segment(std::size_t seg, std::size_t panel) {
  using simd::v8sf;
  constexpr std::size_t F = kPanelFreqs;
  static_assert(sizeof(v8sf) == F * sizeof(float));
  const std::size_t s0 = static_cast<std::size_t>(segstart(static_cast<std::int32_t>(seg + 1), grid_.npseg));
  const float* tt = t_.data() + s0;
  const std::size_t n = npseg_;
  const std::size_t k0 = 2 + panel * F;  // index of the panel's first frequency
  const std::size_t nvalid = std::min(F, nfreq_ + 1 - k0);

  float wl[F], valid[F];
  for (std::size_t f = 0; f < F; ++f) {
    wl[f] = f < nvalid ? w_[k0 + f - 1] : 0.0f;
    valid[f] = f < nvalid ? 1.0f : 0.0f;
  }
  v8sf w, keep;
  simd::load(w, wl);
  simd::load(keep, valid);
  const v8sf w2 = w + w;

  float arg[kTrigBlock * F], cb[kTrigBlock * F], sb[kTrigBlock * F];

  v8sf c2 = {}, s2 = {}, tc = {}, ts = {};
  for (std::size_t j0 = 0; j0 < n; j0 += kTrigBlock) {
    const std::size_t len = std::min(kTrigBlock, n - j0);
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
  float c2l[F], s2l[F], tcl[F], tsl[F], pl[F];
  simd::store(c2l, c2);
  simd::store(s2l, s2);
  simd::store(tcl, tc);
  simd::store(tsl, ts);
  for (std::size_t f = 0; f < F; ++f) pl[f] = f < nvalid ? offset_phase(c2l[f], s2l[f], tcl[f], tsl[f]) : 0.0f;
  v8sf p;
  simd::load(p, pl);

  float* out = tables_.get() + panel_start(seg, panel);
  v8sf cc = {}, ss = {}, tcs = {};
  for (std::size_t j0 = 0; j0 < n; j0 += kTrigBlock) {
    const std::size_t len = std::min(kTrigBlock, n - j0);
    for (std::size_t jj = 0; jj < len; ++jj) simd::store(arg + jj * F, v8sf(w * tt[j0 + jj] - p));
    cossin(arg, len * F, cb, sb);
    for (std::size_t jj = 0; jj < len; ++jj) {
      const float tj = tt[j0 + jj];
      v8sf c, sn;
      simd::load(c, cb + jj * F);
      simd::load(sn, sb + jj * F);
      // Rows beyond the grid are zero (cos 0 times 0), so that their sums
      // stay harmless.
      c = c * keep;
      sn = sn * keep;
      float* row = out + (j0 + jj) * kPanelRows;
      simd::store(row, c);
      simd::store(row + F, sn);
      cc = cc + c * c;
      ss = ss + sn * sn;
      tcs = tcs + (c * tj) * sn;
    }
  }
  float ccl[F], ssl[F], tcsl[F];
  simd::store(ccl, cc);
  simd::store(ssl, ss);
  simd::store(tcsl, tcs);
  for (std::size_t f = 0; f < nvalid; ++f) {
    const std::size_t at = seg * nfreq_ + (k0 + f - 1);
    wtau_[at] = pl[f];
    sums_[at] = CellSums{{ccl[f], ssl[f], tcsl[f], std::cos(pl[f]), std::sin(pl[f])}, std::sqrt(ccl[f]),
                         std::sqrt(ssl[f])};
  }
}

// Detrends and tapers every segment of set b of the pass and packs it into
// its column panel.
void SpectrumPlan::pack(std::span<const std::span<const float>> xs, std::size_t b) {
  const std::size_t c = kernel_->cols;
  std::vector<float> xv(npseg_);
  for (std::size_t seg = 0; seg < n50_; ++seg) {
    const std::size_t s0 = static_cast<std::size_t>(segstart(static_cast<std::int32_t>(seg + 1), grid_.npseg));
    std::copy_n(xs[b].begin() + static_cast<std::ptrdiff_t>(s0), npseg_, xv.begin());
    detrend(std::span<const float>(t_).subspan(s0, npseg_), xv);
    const float* ww = ww_.data() + seg * npseg_;
    float xsum = 0.0f;
    for (std::size_t j = 0; j < npseg_; ++j) {
      xv[j] = ww[j] * xv[j];
      xsum += xv[j];
    }
    xsum_[seg * batch_ + b] = xsum;
    float* col = xpack_.data() + seg * npseg_ * batch_ + (b / c) * npseg_ * c + b % c;
    for (std::size_t j = 0; j < npseg_; ++j) col[j * c] = xv[j];
  }
}

// CX and SX of a group of panels of segment seg for the nb sets of the pass,
// turned into components and added to the summed squared moduli. Within a
// block of points the value panels (in the second-level cache) pass over
// every table panel of the group (each in the first-level cache).
void SpectrumPlan::sum_panels(std::size_t seg, std::size_t group, std::size_t nb) {
  constexpr std::size_t F = kPanelFreqs;
  const std::size_t c = kernel_->cols;
  const std::size_t nq = (nb + c - 1) / c;
  const std::size_t p0 = group * kGroupPanels, p1 = std::min(npanels_, p0 + kGroupPanels);
  float acc[kGroupPanels][kMaxBatch * kPanelRows];
  for (std::size_t p = p0; p < p1; ++p) std::fill_n(acc[p - p0], nq * c * kPanelRows, 0.0f);
  const float* xp = xpack_.data() + seg * npseg_ * batch_;
  for (std::size_t j0 = 0; j0 < npseg_; j0 += kBlockPoints) {
    const std::size_t len = std::min(kBlockPoints, npseg_ - j0);
    for (std::size_t p = p0; p < p1; ++p) {
      const float* tp = tables_.get() + panel_start(seg, p) + j0 * kPanelRows;
      for (std::size_t q = 0; q < nq; ++q)
        kernel_->run(tp, xp + q * npseg_ * c + j0 * c, len, acc[p - p0] + q * c * kPanelRows);
    }
  }

  const float rootn = std::sqrt(static_cast<float>(npseg_));
  const float* xsum = xsum_.data() + seg * batch_;
  for (std::size_t p = p0; p < p1; ++p) {
    const std::size_t k0 = 2 + p * F;
    const std::size_t nvalid = std::min(F, nfreq_ + 1 - k0);
    for (std::size_t f = 0; f < nvalid; ++f) {
      const std::size_t k = k0 + f;
      const CellSums& cs = sums_[seg * nfreq_ + (k - 1)];
      float* pw = power_.data() + (k - 1) * batch_;
      const float* a = acc[p - p0];
      for (std::size_t b = 0; b < nb; ++b) {
        float fr, fi;
        component(cs.rootcc, cs.ss, cs.rootss, cs.tcs, a[b * kPanelRows + f], a[b * kPanelRows + F + f], xsum[b],
                  rootn, 1.0f, cs.cosp, cs.sinp, fr, fi);
        pw[b] = pw[b] + fr * fr + fi * fi;
      }
    }
  }
}

void SpectrumPlan::batch_pass(std::span<const std::span<const float>> xs, std::span<const StridedView> gxx) {
  const std::size_t nb = xs.size();
  const std::size_t c = kernel_->cols;
  if (xpack_.empty()) {
    xpack_ = create<float>(storage_, mul(mul(n50_, npseg_), batch_));
    xsum_ = create<float>(storage_, mul(n50_, batch_));
    power_ = create<float>(storage_, mul(nfreq_, batch_));
  }
  std::fill(power_.begin(), power_.end(), 0.0f);
  // The columns that pad the last panel hold zeros.
  const std::size_t padded = (nb + c - 1) / c * c;
  for (std::size_t b = nb; b < padded; ++b)
    for (std::size_t seg = 0; seg < n50_; ++seg) {
      float* col = xpack_.data() + seg * npseg_ * batch_ + (b / c) * npseg_ * c + b % c;
      for (std::size_t j = 0; j < npseg_; ++j) col[j * c] = 0.0f;
    }

  pool_.run(nb, [&](std::size_t b) { pack(xs, b); });
  const float rootn = std::sqrt(static_cast<float>(npseg_));
  // Segments in order: each adds its squared moduli to those of the ones before.
  for (std::size_t seg = 0; seg < n50_; ++seg) {
    if (nfreq_ >= 1)
      for (std::size_t b = 0; b < nb; ++b) {
        const float fr = xsum_[seg * batch_ + b] / rootn, fi = 0.0f;
        power_[b] = power_[b] + fr * fr + fi * fi;
      }
    pool_.run((npanels_ + kGroupPanels - 1) / kGroupPanels,
              [&](std::size_t group) { sum_panels(seg, group, nb); });
  }

  const float q = power_scale(grid_, settings_.n50, settings_.ofac);
  for (std::size_t b = 0; b < nb; ++b) {
    const StridedView& out = gxx[b];
    for (std::size_t k = 0; k < nfreq_; ++k) out[k] = q * power_[k * batch_ + b];
  }
}

void SpectrumPlan::spectra(std::span<const std::span<const float>> xs, std::span<float> freq,
                           std::span<const StridedView> gxx) {
  require(gxx.size() == xs.size(), "SpectrumPlan::spectra: one spectrum per series");
  require(freq.size() >= nfreq_, "SpectrumPlan::spectra: output shorter than the frequency grid");
  for (const auto& x : xs) require(x.size() == t_.size(), "SpectrumPlan::spectra: times and values differ in length");
  for (const StridedView& v : gxx) require(v.size >= nfreq_, "SpectrumPlan::spectra: output shorter than the frequency grid");

  // Each pass writes frequencies 1 .. nfreq of its spectra; the rest is zeroed.
  for (const StridedView& v : gxx)
    for (std::size_t k = nfreq_; k < v.size; ++k) v[k] = 0.0f;
  for (std::size_t b0 = 0; b0 < xs.size(); b0 += batch_) {
    const std::size_t nb = std::min(batch_, xs.size() - b0);
    batch_pass(xs.subspan(b0, nb), gxx.subspan(b0, nb));
  }
  fill_freq(freq.first(nfreq_), grid_.df);
}

void SpectrumPlan::spectrum(std::span<const float> x, std::span<float> freq, StridedView gxx) {
  const std::span<const float> xs[1] = {x};
  const StridedView views[1] = {gxx};
  spectra(xs, freq, views);
}

}  // namespace vespra
