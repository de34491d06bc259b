// SPDX-License-Identifier: MIT
#include "nufft/lsnufft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "mutil/checked.h"
#include "spectrum/detrend.h"
#include "spectrum/windows.h"

namespace vespra {

namespace {

// The size check must come before t.front() and t.back(), which are undefined on an empty span. It
// is needed here as well as in the main constructor because this call is an argument of the
// delegating one and so runs first.
FreqGrid grid_of(std::span<const float> t, const SpecSettings& settings) {
  require(!t.empty(), "NufftSpectrumPlan: no times");
  return freqgrid(static_cast<std::int32_t>(t.size()), t.front(), t.back(), settings.n50, settings.ofac,
                  settings.hifac);
}

// Estimates the fine grid's length for the memory figures without building it: the modes times the
// upsampling factor, but at least twice the kernel width, passed through smooth_size, plus one
// kernel width. With 1000 modes and a factor of 2, smooth_size is asked for 2000.
std::size_t fine_points(const PlanShape& s, const NufftOptions& o) {
  const SpreadKernel k = spread_kernel(o);
  const double want = std::ceil(o.upsampfac * static_cast<double>(std::max<std::size_t>(s.nfreq, 1)));
  return smooth_size(std::max(static_cast<std::size_t>(want), 2 * static_cast<std::size_t>(k.width))) +
         static_cast<std::size_t>(k.width);
}

}  // namespace

NufftOptions spectrum_nufft_options(double tol) {
  require(tol > 0.0 && tol < 1.0, "nufft: the tolerance must lie in (0, 1)");
  // The transform runs a thousand times tighter than the accuracy asked of the spectrum, down to a
  // floor of 1e-15: a tol of 1e-9 gives 1e-12, while 1e-13 gives 1e-15.
  return nufft_defaults(std::max(tol * 1e-3, 1e-15));
}

std::size_t NufftSpectrumPlan::plan_bytes(const PlanShape& s, const NufftOptions& o) {
  const std::size_t w = static_cast<std::size_t>(spread_kernel(o).width);
  const std::size_t pts = saturating_mul(s.npseg, s.n50);
  // Per point: the window weight, the grid index, the kernel values and the
  // centring phase; per mode and segment its time-axis terms; the times; the
  // kernel transform; and while a segment is built, the points 2 theta.
  const std::size_t perpoint = sizeof(float) + sizeof(std::uint32_t) + w * sizeof(double) + 16;
  std::size_t b = saturating_mul(pts, perpoint);
  b = saturating_add(b, saturating_mul(saturating_mul(s.nfreq, s.n50), sizeof(ModeAxis)));
  b = saturating_add(b, saturating_mul(s.n, sizeof(float)));
  b = saturating_add(b, saturating_mul(s.nfreq, sizeof(double)));
  const std::size_t building = saturating_add(saturating_mul(s.npseg, perpoint), work_bytes(s, o));
  // Scratch of construction is counted once per segment that can be in the making at the same
  // time, so 8 threads and 3 segments count 3. The saturating sums make an impossible size come
  // out as the largest value instead of a small wrapped one.
  return saturating_add(b, saturating_mul(std::min(s.threads, std::max<std::size_t>(s.n50, 1)), building));
}

// Must follow what take() allocates: the fine grid, z and power per mode, y and xv per point of a
// segment.
std::size_t NufftSpectrumPlan::work_bytes(const PlanShape& s, const NufftOptions& o) {
  const std::size_t grid = saturating_mul(fine_points(s, o), sizeof(std::complex<double>));
  const std::size_t modes = saturating_mul(s.nfreq, sizeof(std::complex<double>) + sizeof(double));
  return saturating_add(saturating_add(grid, modes), saturating_mul(s.npseg, sizeof(double) + sizeof(float)));
}

NufftSpectrumPlan::NufftSpectrumPlan(std::span<const float> t, const SpecSettings& settings,
                                     const NufftOptions& options, ThreadPool& pool, const Storage& storage)
    : NufftSpectrumPlan(t, settings, grid_of(t, settings), options, pool, storage) {}

NufftSpectrumPlan::NufftSpectrumPlan(std::span<const float> t, const SpecSettings& settings, const FreqGrid& grid,
                                     const NufftOptions& options, ThreadPool& pool, const Storage& storage)
    : pool_(pool), storage_(storage), settings_(settings), grid_(grid), options_(options) {
  require(!t.empty(), "NufftSpectrumPlan: no times");
  spread_kernel(options_);  // refuses a tolerance out of range before anything is built
  n_ = t.size();
  // Negative counts are clamped to zero before the cast, which would otherwise turn them into huge
  // sizes.
  npseg_ = static_cast<std::size_t>(std::max(grid_.npseg, 0));
  nfreq_ = static_cast<std::size_t>(std::max(grid_.nfreq, 0));
  n50_ = static_cast<std::size_t>(std::max(settings.n50, 0));

  t_ = create<float>(storage_, n_);
  std::copy(t.begin(), t.end(), t_.begin());
  ww_ = create<float>(storage_, saturating_mul(npseg_, n50_));
  points_.resize(n50_);
  // With fewer than two frequencies only frequency zero can remain, and series_power gets that
  // from a plain sum. The null fine_ then tells build_segment and take() to skip the transform
  // parts.
  if (nfreq_ >= 2) {
    fine_ = std::make_unique<NufftGrid>(nfreq_, 0, options_, storage_, tasks_on(pool_));
    axis_ = create<ModeAxis>(storage_, saturating_mul(nfreq_, n50_));
  }
  // Comes last because the tasks read t_ and fine_ and fill storage sized above. Each task writes
  // only its own slices of ww_ and axis_ and its own entry of points_, so no lock is needed.
  pool_.run(n50_, [&](std::size_t seg) { build_segment(seg); });
}

void NufftSpectrumPlan::build_segment(std::size_t seg) {
  const std::size_t s0 = static_cast<std::size_t>(segstart(static_cast<std::int32_t>(seg + 1), grid_.npseg));
  const std::span<const float> ts = std::span<const float>(t_).subspan(s0, npseg_);
  winweights(ts, settings_.iwin, std::span<float>(ww_).subspan(seg * npseg_, npseg_));
  if (!fine_) return;

  // Phases from the segment's first time: exact differences of the times,
  // one rounding for the product.
  const double dw = static_cast<double>(grid_.wstep);
  const double t0 = static_cast<double>(ts[0]);
  std::vector<double> theta = create<double>(storage_, npseg_), rel = create<double>(storage_, npseg_);
  for (std::size_t j = 0; j < npseg_; ++j) {
    rel[j] = static_cast<double>(ts[j]) - t0;
    theta[j] = dw * rel[j];
  }
  // Built while theta still holds the single angles; the loop below doubles them in place for the
  // time-only sums.
  points_[seg] = std::make_unique<NufftPoints>(*fine_, theta);

  // The time-only sums, from the points 2 theta: W (unit strengths) and the
  // time-weighted T, with the times from t0 and t0 W added back.
  for (double& v : theta) v = 2.0 * v;
  std::vector<std::complex<double>> wm = create<std::complex<double>>(storage_, nfreq_);
  std::vector<std::complex<double>> tm = create<std::complex<double>>(storage_, nfreq_);
  {
    const NufftPoints twice(*fine_, theta);
    NufftWork work = fine_->work();
    std::vector<double> ones = create<double>(storage_, npseg_, 1.0);
    twice.execute(ones, wm, work);
    twice.execute(rel, tm, work);
  }
  const double n = static_cast<double>(npseg_);
  ModeAxis* ax = axis_.data() + seg * nfreq_;
  // Mode 0 is skipped: series_power never reads its axis terms.
  for (std::size_t m = 1; m < nfreq_; ++m) {
    const std::complex<double> w2 = wm[m], t2 = tm[m] + t0 * wm[m];
    // Where the double-angle sums nearly vanish their angle is undefined and
    // the time-weighted sums give it instead, as in the exact path.
    const double phi = std::abs(w2) > 1.0e-4 ? std::arg(w2) : std::atan2(-t2.real(), t2.imag());
    const double cp = std::cos(phi), sp = std::sin(phi);
    const double r = w2.real() * cp + w2.imag() * sp;     // Re(W e^{-i phi})
    const double tcs = 0.5 * (t2.imag() * cp - t2.real() * sp);  // Im(T e^{-i phi}) / 2
    // Sums of the squared shifted cosines and sines, from cos^2 = (1 + cos 2a) / 2. When phi is
    // the angle of W, r is |W|, so cc is at least n / 2 and only ss can come near zero. With n =
    // 100 and |W| = 20, cc is 60 and ss 40, giving icc = 1/120 and iss = 1/80.
    const double cc = 0.5 * (n + r), ss = 0.5 * (n - r);
    ModeAxis& a = ax[m];
    // rc + i rs is e^{-i phi/2}; multiplying a data sum by it yields the projections on the
    // shifted cosine and sine in one step.
    a.rc = std::cos(0.5 * phi);
    a.rs = -std::sin(0.5 * phi);
    a.icc = 1.0 / (2.0 * cc);
    if (ss > 1.0e-4) {
      a.iss = 1.0 / (2.0 * ss);
      a.sine = ModeAxis::sums;
    } else {
      // All shifted sines nearly vanish: the sine term carries the mean,
      // unless the sines still correlate with time.
      a.sine = std::fabs(tcs) > 1.0e-8 ? ModeAxis::none : ModeAxis::mean;
    }
  }
}

// The summed periodograms of the segments of x into w.power, scaled.
void NufftSpectrumPlan::series_power(std::span<const float> x, Work& w) const {
  // The work space is reused between series, so the sums of the previous one must be cleared.
  std::fill(w.power.begin(), w.power.end(), 0.0);
  const double n = static_cast<double>(npseg_);
  for (std::size_t seg = 0; seg < n50_; ++seg) {
    const std::size_t s0 = static_cast<std::size_t>(segstart(static_cast<std::int32_t>(seg + 1), grid_.npseg));
    // Detrending and windowing overwrite their input, and overlapping segments share values of x,
    // so each segment starts from a fresh copy.
    std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(s0), npseg_, w.xv.begin());
    detrend(std::span<const float>(t_).subspan(s0, npseg_), w.xv);
    const float* ww = ww_.data() + seg * npseg_;
    double xsum = 0.0;
    for (std::size_t j = 0; j < npseg_; ++j) {
      w.xv[j] = ww[j] * w.xv[j];
      w.y[j] = static_cast<double>(w.xv[j]);
      xsum += w.y[j];
    }
    // At frequency zero the cosine term and the mean term are each xsum^2 / (2n), together xsum^2
    // / n: xsum = 6 and n = 4 give 9.
    if (nfreq_ >= 1) w.power[0] += xsum * xsum / n;
    if (nfreq_ < 2) continue;
    points_[seg]->execute(w.y, w.z, w.grid);
    const ModeAxis* ax = axis_.data() + seg * nfreq_;
    const double mean2 = xsum * xsum / (2.0 * n);
    for (std::size_t m = 1; m < nfreq_; ++m) {
      const ModeAxis& a = ax[m];
      const double zr = w.z[m].real(), zi = w.z[m].imag();
      const double cx = zr * a.rc - zi * a.rs, sx = zr * a.rs + zi * a.rc;
      double p = cx * cx * a.icc;
      // A mode marked none adds only its cosine term; its iss was never set and must not be used.
      if (a.sine == ModeAxis::sums)
        p += sx * sx * a.iss;
      else if (a.sine == ModeAxis::mean)
        p += mean2;
      w.power[m] += p;
    }
  }
  const double q = static_cast<double>(power_scale(grid_, settings_.n50, settings_.ofac));
  for (double& v : w.power) v *= q;
}

// Hands out a spare work space or makes a new one, allocating after the lock is released so that
// other tasks do not wait for it. A spare still holds old values, which series_power overwrites.
std::unique_ptr<NufftSpectrumPlan::Work> NufftSpectrumPlan::take() {
  {
    std::lock_guard<std::mutex> lock(spare_mu_);
    if (!spare_.empty()) {
      std::unique_ptr<Work> w = std::move(spare_.back());
      spare_.pop_back();
      return w;
    }
  }
  auto w = std::make_unique<Work>();
  if (fine_) {
    w->grid = fine_->work();
    w->z = create<std::complex<double>>(storage_, nfreq_);
  }
  w->power = create<double>(storage_, nfreq_);
  w->y = create<double>(storage_, npseg_);
  w->xv = create<float>(storage_, npseg_);
  return w;
}

void NufftSpectrumPlan::give(std::unique_ptr<Work> w) {
  std::lock_guard<std::mutex> lock(spare_mu_);
  spare_.push_back(std::move(w));
}

template <class Store>
void NufftSpectrumPlan::pass(std::span<const std::span<const float>> xs, Store store) {
  // All lengths are checked before the first task starts, so a mismatch leaves the outputs
  // untouched.
  for (const auto& x : xs) require(x.size() == n_, "NufftSpectrumPlan::spectra: times and values differ in length");
  // Relaxed order is enough, since the counters carry only progress and no result is read on the
  // strength of them.
  series_done_.store(0, std::memory_order_relaxed);
  pass_size_.store(xs.size(), std::memory_order_relaxed);
  pool_.run(xs.size(), [&](std::size_t b) {
    std::unique_ptr<Work> w = take();
    series_power(xs[b], *w);
    // The results must be copied out before give(), after which another task may take this work
    // space and overwrite power.
    store(b, w->power);
    give(std::move(w));
    series_done_.fetch_add(1, std::memory_order_relaxed);
  });
}

// Tasks write to their own views without locking, so the views must not overlap. Power is rounded
// to single precision only here, after the segments are summed and scaled.
void NufftSpectrumPlan::spectra(std::span<const std::span<const float>> xs, std::span<float> freq,
                                std::span<const StridedView> gxx) {
  require(gxx.size() == xs.size(), "NufftSpectrumPlan::spectra: one spectrum per series");
  require(freq.size() >= nfreq_, "NufftSpectrumPlan::spectra: output shorter than the frequency grid");
  for (const StridedView& v : gxx)
    require(v.size >= nfreq_, "NufftSpectrumPlan::spectra: output shorter than the frequency grid");
  pass(xs, [&](std::size_t b, const std::vector<double>& p) {
    const StridedView& out = gxx[b];
    for (std::size_t k = 0; k < nfreq_; ++k) out[k] = static_cast<float>(p[k]);
    // Rows past the grid are zeroed: with 500 frequencies and a view of 512, the last 12 become 0.
    // The surplus of freq is left as it was.
    for (std::size_t k = nfreq_; k < out.size; ++k) out[k] = 0.0f;
  });
  fill_freq(freq.first(nfreq_), grid_.df);
}

// Keeps the double-precision power, writes no frequencies, and leaves elements past the grid
// unchanged, unlike the single-precision form.
void NufftSpectrumPlan::spectra(std::span<const std::span<const float>> xs, std::span<const std::span<double>> gxx) {
  require(gxx.size() == xs.size(), "NufftSpectrumPlan::spectra: one spectrum per series");
  for (const auto& v : gxx)
    require(v.size() >= nfreq_, "NufftSpectrumPlan::spectra: output shorter than the frequency grid");
  pass(xs, [&](std::size_t b, const std::vector<double>& p) { std::copy(p.begin(), p.end(), gxx[b].begin()); });
}

// A batch of one, so it goes through the same checks and the same arithmetic as a series within a
// larger batch.
void NufftSpectrumPlan::spectrum(std::span<const float> x, std::span<float> freq, StridedView gxx) {
  const std::span<const float> xs[1] = {x};
  const StridedView views[1] = {gxx};
  spectra(xs, freq, views);
}

}  // namespace vespra
