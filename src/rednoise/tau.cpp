// SPDX-License-Identifier: MIT
#include "rednoise/tau.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "rednoise/brent.h"
#include "spectrum/detrend.h"
#include "spectrum/freqgrid.h"

namespace vespra {

void meanvar(std::span<const float> data, float& mean, float& var) {
  const std::size_t n = data.size();
  const double dn = static_cast<double>(n);
  double sum = 0.0;
  for (float v : data) sum += v;
  const double dmean = sum / dn;
  double ss = 0.0, s = 0.0;
  for (float v : data) {
    const double d = v - dmean;
    ss += d * d;
    s += d;
  }
  mean = static_cast<float>(dmean);
  var = static_cast<float>((ss - s * s / dn) / (dn - 1.0));
}

float lag1corr(std::span<const float> x) {
  float num = 0.0f, den = 0.0f;
  for (std::size_t i = 1; i < x.size(); ++i) {
    num += x[i] * x[i - 1];
    den += x[i] * x[i];
  }
  return num / den;
}

bool tauest(Diagnostics& diag, std::span<const float> t, std::span<const float> x, float& tau, float& rho) {
  const std::size_t n = t.size();
  // Run the fit backwards in time: reversed order, negated times, so that
  // the times still increase.
  std::vector<float> ts(n), xs(n);
  for (std::size_t i = 0; i < n; ++i) {
    ts[i] = -t[n - 1 - i];
    xs[i] = x[n - 1 - i];
  }

  float mean = 0.0f, var = 0.0f;
  meanvar(xs, mean, var);
  if (!(var > 0.0f))
    stoplog({" Error in TAUEST - a segment of the detrended series has zero variance; tau cannot be estimated"});
  const float sigma = std::sqrt(var);
  for (float& v : xs) v = v / sigma;

  const float dt = (ts[n - 1] - ts[0]) / static_cast<float>(n - 1);

  float rho0 = lag1corr(xs);
  if (rho0 <= 0.0f) {
    rho0 = 0.05f;
    diag.note({WarningKind::rho_clamped, 0, {0.0}});
  } else if (rho0 > 1.0f) {
    rho0 = 0.95f;
    diag.note({WarningKind::rho_clamped, 0, {1.0}});
  }

  // On this time axis the persistence time implied by rho0 has coefficient
  // 1/e, the centre of the searches.
  const float c = -std::log(rho0) / dt;
  for (float& v : ts) v = v * c;

  std::vector<double> td(ts.begin(), ts.end()), xd(xs.begin(), xs.end());
  double amin = 0.0;
  std::int32_t flag = 0;
  minls(diag, td, xd, amin, flag);
  if (diag.errflag == 1) {
    diag.logfree({" Error in MNILS"});
    return false;
  }

  const float a = static_cast<float>(amin);
  if (flag == 1) {
    diag.note({WarningKind::segment_estimate, 0, {two_minima}});
    return false;
  }
  if (a <= 0.0f) {
    diag.note({WarningKind::segment_estimate, 0, {amin_low}});
    return false;
  }
  if (a >= 1.0f) {
    diag.note({WarningKind::segment_estimate, 0, {amin_high}});
    return false;
  }

  tau = -1.0f / (std::log(a) * c);
  rho = std::exp(-dt / tau);
  return true;
}

float gettau(Diagnostics& diag, std::span<const float> t, std::span<const float> x, std::int32_t n50,
             const TaskRunner& tasks) {
  if (x.size() != t.size()) throw std::invalid_argument("gettau: times and values differ in length");
  const auto n = static_cast<std::int32_t>(t.size());

  // The bias correction divides by npseg - 4.
  const std::int32_t npseg = segment_length(n, n50);
  if (npseg < kMinSegmentPoints)
    stoplog({" Error in GETTAU - tau needs segments of at least", kMinSegmentPoints, "points (reduce n50); npseg =",
             npseg});

  // A segment's estimate depends on its own points alone (and on no flag
  // but a failure, after which no later segment counts), so the segments
  // are estimated at once, each with a log of its own. Their logs, flags
  // and stops are then taken in segment order, as one after the other
  // gives them.
  struct Segment {
    std::ostringstream log;
    Diagnostics diag;
    float rho = 0.0f;
    bool ok = false;
    std::exception_ptr stop;
  };
  const std::size_t nseg = n50 > 0 ? static_cast<std::size_t>(n50) : 0;
  std::vector<Segment> segs(nseg);
  run_tasks(tasks, nseg, [&](std::size_t i) {
    Segment& g = segs[i];
    g.diag = diag;
    g.diag.log = &g.log;
    g.diag.warnings.clear();
    try {
      std::vector<float> twk = create<float>(g.diag, static_cast<std::size_t>(npseg));
      std::vector<float> xwk = create<float>(g.diag, static_cast<std::size_t>(npseg));
      const std::size_t s0 = static_cast<std::size_t>(segstart(static_cast<std::int32_t>(i + 1), npseg));
      for (std::size_t j = 0; j < twk.size(); ++j) {
        twk[j] = t[s0 + j];
        xwk[j] = x[s0 + j];
      }
      detrend(twk, xwk);
      float segtau = 0.0f;
      g.ok = tauest(g.diag, twk, xwk, segtau, g.rho);
    } catch (...) {
      g.stop = std::current_exception();
    }
  });

  const std::int32_t entering = diag.errflag;
  float sum = 0.0f;
  std::int32_t nok = 0;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    Segment& g = segs[i];
    *diag.log << g.log.str();
    for (Warning& w : g.diag.warnings) {
      w.segment = static_cast<std::int32_t>(i + 1);
      diag.warnings.push_back(std::move(w));
    }
    if (g.diag.errflag != entering) diag.errflag = g.diag.errflag;
    if (g.stop) std::rethrow_exception(g.stop);
    if (diag.errflag == 1) {
      diag.logfree({" Error in TAUEST"});
      return 0.0f;
    }
    // A refused segment has no estimate of its own and does not take part.
    if (!g.ok) continue;
    const float segrho = (static_cast<float>(npseg - 1) * g.rho + 1.0f) / static_cast<float>(npseg - 4);
    sum = sum + segrho;
    ++nok;
  }

  if (nok == 0) {
    diag.note({WarningKind::no_segment_estimate, 0, {}});
    return 0.0f;
  }

  const float rho = sum / static_cast<float>(nok);
  const float avgdt = mean_spacing(t);
  return -avgdt / std::log(rho);
}

}  // namespace vespra
