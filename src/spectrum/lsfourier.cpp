// SPDX-License-Identifier: MIT
#include "spectrum/lsfourier.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "spectrum/component.h"
#include "spectrum/freqgrid.h"
#include "mutil/checked.h"

namespace vespra {

namespace {

// Every sum a sequential loop over the points, one frequency at a time.
void dotcs(const float* c, const float* s, const float* x, std::size_t n, float& cx, float& sx) {
  cx = 0.0f;
  sx = 0.0f;
  for (std::size_t j = 0; j < n; ++j) {
    // Product and sum round separately and the points are taken in order; splitting or reordering
    // the loop would change the last bits of the sums that other paths are compared with.
    cx = cx + c[j] * x[j];
    sx = sx + s[j] * x[j];
  }
}

// CC = sum of c*c, SS = sum of s*s and TCS = sum of c*t*s.
void dotaxis(const float* c, const float* s, const float* t, std::size_t n, float& cc, float& ss, float& tcs) {
  cc = ss = tcs = 0.0f;
  for (std::size_t j = 0; j < n; ++j) {
    cc = cc + c[j] * c[j];
    ss = ss + s[j] * s[j];
    // The grouping (c * t) * s fixes where the roundings fall; another order of the factors can
    // give a different sum.
    tcs = tcs + (c[j] * t[j]) * s[j];
  }
}

// Rotation back to the time origin t0 (with t0 = 0 it is wtau itself, whose
// cosine and sine the tables hold).
inline void phase(float wtau, float w, float t0, float& cp, float& sp) {
  const float phi = wtau - w * t0;
  cp = std::cos(phi);
  sp = std::sin(phi);
}

// Zeros above nfreq and the conjugate mirror of 2 .. lfreq / 2.
inline void zeromirror(std::int32_t nfreq, std::int32_t lfreq, float* ftrx, float* ftix) {
  // A negative nfreq counts as 0, so clearing then starts at element 1 and also wipes the
  // zero-frequency value.
  for (std::int32_t m = std::max(nfreq, 0) + 1; m <= lfreq; ++m) {
    ftrx[static_cast<std::size_t>(m - 1)] = 0.0f;
    ftix[static_cast<std::size_t>(m - 1)] = 0.0f;
  }
  // Runs after the zero fill, which would otherwise erase the mirrored values. For lfreq = 8,
  // elements 2, 3 and 4 go to 8, 7 and 6, and element 5 keeps its zero.
  for (std::int32_t m = 2; m <= lfreq / 2; ++m) {
    const std::size_t src = static_cast<std::size_t>(m - 1);
    const std::size_t dst = static_cast<std::size_t>(lfreq + 2 - m - 1);
    ftrx[dst] = ftrx[src];
    ftix[dst] = -ftix[src];
  }
}

}  // namespace

// Takes two passes over the points per frequency: the first gets the phase offset from
// double-angle sums, the second fills the rows at the shifted angles and sums the stored values.
void trigsetup(SpecTables& tables, std::int32_t i, std::span<const float> tsamp, float wstep,
               std::int32_t nfreq) {
  require(i >= 1 && i <= tables.n50, "trigsetup: segment outside the tables");
  require(nfreq <= tables.nfreq, "trigsetup: more frequencies than the tables hold");
  // The rows are written and later read for exactly npseg points, so the lengths must match.
  require(tsamp.size() == static_cast<std::size_t>(tables.npseg), "trigsetup: segment length differs from the tables");
  const std::size_t n = tsamp.size();
  const float* t = tsamp.data();

  // Index 1, the zero frequency, gets no table entry, because lsfourier computes it from the plain
  // sum of the values.
  for (std::int32_t k = 2; k <= nfreq; ++k) {
    const float w = angular_frequency(k, wstep);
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
    const std::size_t cell = tables.cell(i, k);
    const float p = offset_phase(c2, s2, tc, ts);
    tables.wtau[cell] = p;

    float* crow = tables.tcos.data() + tables.rowstart(i, k);
    float* srow = tables.tsin.data() + tables.rowstart(i, k);
    for (std::size_t j = 0; j < n; ++j) {
      // p is a phase in radians, already multiplied by w, so it is subtracted after the product w
      // * t.
      const float b = w * t[j] - p;
      crow[j] = std::cos(b);
      srow[j] = std::sin(b);
    }
    AxisSums& sm = tables.sums[cell];
    dotaxis(crow, srow, t, n, sm.cc, sm.ss, sm.tcs);
    // Kept so that a transform with t0 = 0 needs no cosine or sine calls at all.
    sm.cosp = std::cos(p);
    sm.sinp = std::sin(p);
  }
}

void lsfourier(const SpecTables& tables, std::int32_t i, std::span<const float> xx, float wstep,
               std::int32_t nfreq, float sgn, std::int32_t lfreq, float t0, std::span<float> ftrx,
               std::span<float> ftix) {
  // Checked before anything is written: the arrays could not hold the mirror.
  if (2 * static_cast<std::int64_t>(nfreq) > lfreq) {
    const std::string line = "Error: 2 * nfreq > lfreq";
    throw RunStop(line, {}, {freeline({line})});
  }
  require(i >= 1 && i <= tables.n50, "lsfourier: segment outside the tables");
  require(nfreq <= tables.nfreq, "lsfourier: more frequencies than the tables hold");
  require(xx.size() == static_cast<std::size_t>(tables.npseg), "lsfourier: segment length differs from the tables");
  // With lfreq <= 0 empty outputs are accepted: the check above then forces nfreq <= 0, and no
  // loop below writes anything.
  require(lfreq <= 0 || (ftrx.size() >= static_cast<std::size_t>(lfreq) && ftix.size() >= static_cast<std::size_t>(lfreq)),
          "lsfourier: output shorter than lfreq");
  const std::size_t n = xx.size();
  const float nf = static_cast<float>(n);
  const float rootn = std::sqrt(nf);

  // Serves twice: as the zero-frequency term, and as an input to component() at every other
  // frequency.
  float xsum = 0.0f;
  for (std::size_t j = 0; j < n; ++j) xsum += xx[j];
  if (lfreq >= 1) {
    // Four values of 3 give 12 / 2 = 6.
    ftrx[0] = xsum / rootn;
    ftix[0] = 0.0f;
  }

  for (std::int32_t k = 2; k <= nfreq; ++k) {
    const float w = angular_frequency(k, wstep);
    const std::size_t cell = tables.cell(i, k);
    const AxisSums& sm = tables.sums[cell];
    const std::size_t row = tables.rowstart(i, k);
    float cx, sx;
    dotcs(tables.tcos.data() + row, tables.tsin.data() + row, xx.data(), n, cx, sx);
    float cp = sm.cosp, sp = sm.sinp;
    // The stored pair belongs to t0 = 0 only; any other origin needs a fresh angle per frequency.
    if (t0 != 0.0f) phase(tables.wtau[cell], w, t0, cp, sp);
    component(std::sqrt(sm.cc), sm.ss, std::sqrt(sm.ss), sm.tcs, cx, sx, xsum, rootn, sgn, cp, sp,
              ftrx[static_cast<std::size_t>(k - 1)], ftix[static_cast<std::size_t>(k - 1)]);
  }
  // Must come last, since the mirror copies the components just computed.
  zeromirror(nfreq, lfreq, ftrx.data(), ftix.data());
}

}  // namespace vespra
