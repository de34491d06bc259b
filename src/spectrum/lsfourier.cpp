#include "spectrum/lsfourier.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vespra {

namespace {

// The sums over the points of a segment are the hot loop of every spectrum.
// They are accumulated in 16 independent float lanes (point j goes to lane
// j mod 16), held in four 4-wide vectors, and the lanes are added in one fixed
// order at the end: the result depends on neither the compiler nor the
// instruction set, and differs from a strictly sequential sum only by float
// rounding.
typedef float v4sf __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 16;

inline v4sf load4(const float* p) {
  v4sf v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

struct Lanes {
  v4sf v[4] = {};

  // Point-to-lane order kept for the tail: lane r takes point r of the block.
  void spill(float (&l)[kLanes]) const {
    for (int q = 0; q < 4; ++q)
      for (int e = 0; e < 4; ++e) l[4 * q + e] = v[q][e];
  }
};

inline float lanesum(const float (&l)[kLanes]) {
  float m[4];
  for (int e = 0; e < 4; ++e) m[e] = (l[e] + l[4 + e]) + (l[8 + e] + l[12 + e]);
  return (m[0] + m[1]) + (m[2] + m[3]);
}

// CX = sum of c*x and SX = sum of s*x in one pass over x.
void dotcs(const float* c, const float* s, const float* x, std::size_t n, float& cx, float& sx) {
  Lanes ac, as;
  std::size_t j = 0;
  for (; j + kLanes <= n; j += kLanes) {
    for (int q = 0; q < 4; ++q) {
      const v4sf xv = load4(x + j + 4 * q);
      ac.v[q] += load4(c + j + 4 * q) * xv;
      as.v[q] += load4(s + j + 4 * q) * xv;
    }
  }
  float lc[kLanes], ls[kLanes];
  ac.spill(lc);
  as.spill(ls);
  for (std::size_t r = 0; j < n; ++j, ++r) {
    lc[r] += c[j] * x[j];
    ls[r] += s[j] * x[j];
  }
  cx = lanesum(lc);
  sx = lanesum(ls);
}

// The batched CX and SX. Lane r of a value set takes the points j = r mod 16
// in order, exactly as in dotcs, so every set gets bit for bit what dotcs
// gives it alone; only the order in which sets and points are visited
// changes. The lanes of each set live in memory between spans of kSpan
// points: one span of the two rows stays in the first-level cache while
// every set of the batch passes over it, and the rows come from memory once
// per batch instead of once per set. (Blocking several sets in registers
// gains nothing measurable here: with two-operand SSE the loop is bound by
// instruction throughput, not by loads.)
struct CsLanes {
  Lanes c, s;
};

constexpr std::size_t kSpan = 256;  // points per span, a multiple of 16
static_assert(kSpan % kLanes == 0);

// Adds the full 16-point blocks of points [j0, j1) of x to its lanes.
inline void dotcsspan(const float* c, const float* s, const float* x, std::size_t j0, std::size_t j1,
                      CsLanes& acc) {
  Lanes ac = acc.c, as = acc.s;
  for (std::size_t j = j0; j < j1; j += kLanes) {
    for (int q = 0; q < 4; ++q) {
      const v4sf xv = load4(x + j + 4 * q);
      ac.v[q] += load4(c + j + 4 * q) * xv;
      as.v[q] += load4(s + j + 4 * q) * xv;
    }
  }
  acc.c = ac;
  acc.s = as;
}

// CX and SX of the nb sets x[0 .. nb-1] of n values against one pair of rows;
// acc is room for nb sets of lanes.
void dotcsbatch(const float* c, const float* s, const float* const* x, std::size_t nb, std::size_t n,
                CsLanes* acc, float* cx, float* sx) {
  for (std::size_t b = 0; b < nb; ++b) acc[b] = CsLanes{};
  const std::size_t full = n - n % kLanes;
  for (std::size_t j0 = 0; j0 < full; j0 += kSpan) {
    const std::size_t j1 = std::min(full, j0 + kSpan);
    for (std::size_t b = 0; b < nb; ++b) dotcsspan(c, s, x[b], j0, j1, acc[b]);
  }
  for (std::size_t b = 0; b < nb; ++b) {
    float lc[kLanes], ls[kLanes];
    acc[b].c.spill(lc);
    acc[b].s.spill(ls);
    const float* xb = x[b];
    for (std::size_t j = full, r = 0; j < n; ++j, ++r) {
      lc[r] += c[j] * xb[j];
      ls[r] += s[j] * xb[j];
    }
    cx[b] = lanesum(lc);
    sx[b] = lanesum(ls);
  }
}

// CC = sum of c*c, SS = sum of s*s and TCS = sum of c*t*s, with the same lanes.
void dotaxis(const float* c, const float* s, const float* t, std::size_t n, float& cc, float& ss,
             float& tcs) {
  Lanes acc, ass, atcs;
  std::size_t j = 0;
  for (; j + kLanes <= n; j += kLanes) {
    for (int q = 0; q < 4; ++q) {
      const v4sf cv = load4(c + j + 4 * q);
      const v4sf sv = load4(s + j + 4 * q);
      acc.v[q] += cv * cv;
      ass.v[q] += sv * sv;
      atcs.v[q] += (cv * load4(t + j + 4 * q)) * sv;
    }
  }
  float lcc[kLanes], lss[kLanes], ltcs[kLanes];
  acc.spill(lcc);
  ass.spill(lss);
  atcs.spill(ltcs);
  for (std::size_t r = 0; j < n; ++j, ++r) {
    lcc[r] += c[j] * c[j];
    lss[r] += s[j] * s[j];
    ltcs[r] += (c[j] * t[j]) * s[j];
  }
  cc = lanesum(lcc);
  ss = lanesum(lss);
  tcs = lanesum(ltcs);
}

void require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(what);
}

constexpr float kInvSqrt2 = 0.70710677f;

// Series per pass over the tables in lsfourier_batch.
constexpr std::size_t kChunk = 16;

// Rotation back to the time origin t0 (with t0 = 0 it is wtau itself, whose
// cosine and sine the tables hold).
inline void phase(float wtau, float w, float t0, float& cp, float& sp) {
  const float phi = wtau - w * t0;
  cp = std::cos(phi);
  sp = std::sin(phi);
}

// The component at one frequency from the sums CX and SX of the values and
// the time-axis sums, rotated by (cp, sp). The one evaluation shared by the
// single and the batched transform.
inline void component(const AxisSums& sm, float cx, float sx, float xsum, float rootn, float sgn, float cp,
                      float sp, float& ftr, float& fti) {
  const float re = kInvSqrt2 * cx / std::sqrt(sm.cc);
  float im;
  if (sm.ss > 1.0e-4f) {
    im = sgn * kInvSqrt2 * sx / std::sqrt(sm.ss);
  } else {
    // All shifted sines nearly vanish: the sine term carries the mean,
    // unless the sines still correlate with time.
    im = sgn * kInvSqrt2 * xsum / rootn;
    if (std::fabs(sm.tcs) > 1.0e-8f) im = 0.0f;
  }
  ftr = re * cp - im * sp;
  fti = re * sp + im * cp;
}

// Zeros above nfreq and the conjugate mirror of 2 .. lfreq / 2.
inline void zeromirror(std::int32_t nfreq, std::int32_t lfreq, float* ftrx, float* ftix) {
  for (std::int32_t m = std::max(nfreq, 0) + 1; m <= lfreq; ++m) {
    ftrx[static_cast<std::size_t>(m - 1)] = 0.0f;
    ftix[static_cast<std::size_t>(m - 1)] = 0.0f;
  }
  for (std::int32_t m = 2; m <= lfreq / 2; ++m) {
    const std::size_t src = static_cast<std::size_t>(m - 1);
    const std::size_t dst = static_cast<std::size_t>(lfreq + 2 - m - 1);
    ftrx[dst] = ftrx[src];
    ftix[dst] = -ftix[src];
  }
}

}  // namespace

void trigsetup(SpecTables& tables, std::int32_t i, std::span<const float> tsamp, float wstep,
               std::int32_t nfreq) {
  require(i >= 1 && i <= tables.n50, "trigsetup: segment outside the tables");
  require(nfreq <= tables.nfreq, "trigsetup: more frequencies than the tables hold");
  require(tsamp.size() == static_cast<std::size_t>(tables.npseg), "trigsetup: segment length differs from the tables");
  const std::size_t n = tsamp.size();
  const float* t = tsamp.data();

  float w = wstep;
  for (std::int32_t k = 2; k <= nfreq; ++k) {
    float c2 = 0.0f, s2 = 0.0f, tc = 0.0f, ts = 0.0f;
    for (std::size_t j = 0; j < n; ++j) {
      const float a = (w + w) * t[j];
      const float c = std::cos(a);
      const float s = std::sin(a);
      c2 += c;
      s2 += s;
      tc += t[j] * c;
      ts += t[j] * s;
    }
    // Where both sums nearly vanish their angle is undefined; the
    // time-weighted sums give the offset instead.
    const float theta = (std::fabs(s2) > 1.0e-4f || std::fabs(c2) > 1.0e-4f) ? std::atan2(s2, c2)
                                                                             : std::atan2(-tc, ts);
    const std::size_t cell = tables.cell(i, k);
    const float p = 0.5f * theta;
    tables.wtau[cell] = p;

    float* crow = tables.tcos.data() + tables.rowstart(i, k);
    float* srow = tables.tsin.data() + tables.rowstart(i, k);
    for (std::size_t j = 0; j < n; ++j) {
      const float b = w * t[j] - p;
      crow[j] = std::cos(b);
      srow[j] = std::sin(b);
    }
    AxisSums& sm = tables.sums[cell];
    dotaxis(crow, srow, t, n, sm.cc, sm.ss, sm.tcs);
    sm.cosp = std::cos(p);
    sm.sinp = std::sin(p);
    w = w + wstep;
  }
}

void lsfourier(const SpecTables& tables, std::int32_t i, std::span<const float> xx, float wstep,
               std::int32_t nfreq, float sgn, std::int32_t lfreq, float t0, std::span<float> ftrx,
               std::span<float> ftix) {
  // Checked before anything is written: the arrays could not hold the mirror.
  if (2 * nfreq > lfreq) {
    const std::string line = "Error: 2 * nfreq > lfreq";
    throw RunStop(line, {}, {freeline({line})});
  }
  require(i >= 1 && i <= tables.n50, "lsfourier: segment outside the tables");
  require(nfreq <= tables.nfreq, "lsfourier: more frequencies than the tables hold");
  require(xx.size() == static_cast<std::size_t>(tables.npseg), "lsfourier: segment length differs from the tables");
  require(lfreq <= 0 || (ftrx.size() >= static_cast<std::size_t>(lfreq) && ftix.size() >= static_cast<std::size_t>(lfreq)),
          "lsfourier: output shorter than lfreq");
  const std::size_t n = xx.size();
  const float nf = static_cast<float>(n);
  const float rootn = std::sqrt(nf);

  float xsum = 0.0f;
  for (std::size_t j = 0; j < n; ++j) xsum += xx[j];
  if (lfreq >= 1) {
    ftrx[0] = xsum / rootn;
    ftix[0] = 0.0f;
  }

  float w = wstep;
  for (std::int32_t k = 2; k <= nfreq; ++k) {
    const std::size_t cell = tables.cell(i, k);
    const AxisSums& sm = tables.sums[cell];
    const std::size_t row = tables.rowstart(i, k);
    float cx, sx;
    dotcs(tables.tcos.data() + row, tables.tsin.data() + row, xx.data(), n, cx, sx);
    float cp = sm.cosp, sp = sm.sinp;
    if (t0 != 0.0f) phase(tables.wtau[cell], w, t0, cp, sp);
    component(sm, cx, sx, xsum, rootn, sgn, cp, sp, ftrx[static_cast<std::size_t>(k - 1)],
              ftix[static_cast<std::size_t>(k - 1)]);
    w = w + wstep;
  }
  zeromirror(nfreq, lfreq, ftrx.data(), ftix.data());
}

void lsfourier_batch(const SpecTables& tables, std::int32_t i, std::span<const std::span<const float>> xs,
                    float wstep, std::int32_t nfreq, float sgn, std::int32_t lfreq, float t0,
                    std::span<const std::span<float>> ftrx, std::span<const std::span<float>> ftix) {
  if (2 * nfreq > lfreq) {
    const std::string line = "Error: 2 * nfreq > lfreq";
    throw RunStop(line, {}, {freeline({line})});
  }
  require(i >= 1 && i <= tables.n50, "lsfourier_batch: segment outside the tables");
  require(nfreq <= tables.nfreq, "lsfourier_batch: more frequencies than the tables hold");
  require(ftrx.size() == xs.size() && ftix.size() == xs.size(), "lsfourier_batch: one output pair per series");
  const std::size_t n = static_cast<std::size_t>(tables.npseg);
  for (std::size_t b = 0; b < xs.size(); ++b) {
    require(xs[b].size() == n, "lsfourier_batch: segment length differs from the tables");
    require(lfreq <= 0 || (ftrx[b].size() >= static_cast<std::size_t>(lfreq) &&
                           ftix[b].size() >= static_cast<std::size_t>(lfreq)),
            "lsfourier_batch: output shorter than lfreq");
  }
  const float rootn = std::sqrt(static_cast<float>(n));

  // Up to kChunk series share one pass over the tables of the segment.
  for (std::size_t b0 = 0; b0 < xs.size(); b0 += kChunk) {
    const std::size_t nb = std::min(kChunk, xs.size() - b0);
    const float* x[kChunk];
    float* fr[kChunk];
    float* fi[kChunk];
    float xsum[kChunk], cx[kChunk], sx[kChunk];
    CsLanes acc[kChunk];
    for (std::size_t b = 0; b < nb; ++b) {
      x[b] = xs[b0 + b].data();
      fr[b] = ftrx[b0 + b].data();
      fi[b] = ftix[b0 + b].data();
      xsum[b] = 0.0f;
      for (std::size_t j = 0; j < n; ++j) xsum[b] += x[b][j];
      if (lfreq >= 1) {
        fr[b][0] = xsum[b] / rootn;
        fi[b][0] = 0.0f;
      }
    }

    float w = wstep;
    for (std::int32_t k = 2; k <= nfreq; ++k) {
      const std::size_t cell = tables.cell(i, k);
      const AxisSums& sm = tables.sums[cell];
      const std::size_t row = tables.rowstart(i, k);
      const float* crow = tables.tcos.data() + row;
      const float* srow = tables.tsin.data() + row;
      float cp = sm.cosp, sp = sm.sinp;
      if (t0 != 0.0f) phase(tables.wtau[cell], w, t0, cp, sp);
      const std::size_t out = static_cast<std::size_t>(k - 1);
      dotcsbatch(crow, srow, x, nb, n, acc, cx, sx);
      for (std::size_t b = 0; b < nb; ++b)
        component(sm, cx[b], sx[b], xsum[b], rootn, sgn, cp, sp, fr[b][out], fi[b][out]);
      w = w + wstep;
    }
    for (std::size_t b = 0; b < nb; ++b) zeromirror(nfreq, lfreq, fr[b], fi[b]);
  }
}

}  // namespace vespra
