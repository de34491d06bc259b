// SPDX-License-Identifier: MIT
#include "spectrum/segspec.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "spectrum/detrend.h"
#include "spectrum/freqgrid.h"
#include "spectrum/lsfourier.h"
#include "spectrum/windows.h"
#include "mutil/checked.h"

namespace vespra {

namespace {

// The tables hold the axis t with this grid.
bool tables_fit(const SpecTables& tables, std::int32_t n, std::int32_t npseg, std::int32_t nfreq,
               std::int32_t n50, std::int32_t lfreq, float wstep) {
  // Compares only counts and the grid step, the step exactly. Different times or another window
  // can pass, so the caller must keep both unchanged between a build and its reuse.
  return tables.built && tables.n == n && tables.npseg == npseg && tables.nfreq == nfreq && tables.n50 == n50 &&
         tables.wstep == wstep && tables.ftrx.size() == static_cast<std::size_t>(lfreq);
}

// The grid of a series and its counts, negative counts read as none.
struct Dims {
  FreqGrid g;
  std::int32_t npseg, nfreq, lfreq;
};

// Reads the first and last time, so t must not be empty; segspec checks that before calling.
Dims dims_of(std::span<const float> t, std::int32_t n50, float ofac, float hifac) {
  const FreqGrid g = freqgrid(static_cast<std::int32_t>(t.size()), t.front(), t.back(), n50, ofac, hifac);
  return {g, std::max(g.npseg, 0), std::max(g.nfreq, 0), std::max(g.lfreq, 0)};
}

}  // namespace

void segspec(const Diagnostics& diag, SpecTables& tables, bool newaxis, std::span<const float> t,
             std::span<const float> x, float ofac, float hifac, std::int32_t n50, std::int32_t iwin,
             std::span<float> freq, StridedView gxx) {
  require(!t.empty() && x.size() == t.size(), "segspec: times and values differ in length");
  const std::int32_t n = static_cast<std::int32_t>(t.size());
  const Dims d = dims_of(t, n50, ofac, hifac);
  const FreqGrid& g = d.g;
  const std::int32_t npseg = d.npseg, nfreq = d.nfreq, lfreq = d.lfreq;
  const std::size_t nf = static_cast<std::size_t>(nfreq), np = static_cast<std::size_t>(npseg);
  require(freq.size() >= nf && gxx.size >= nf, "segspec: output shorter than the frequency grid");

  // The moduli are added into gxx in place, so it must start from zero. Elements past nfreq are
  // not touched again.
  for (std::size_t k = 0; k < gxx.size; ++k) gxx[k] = 0.0f;

  if (newaxis) {
    // The work arrays live in the tables, so a call that reuses them creates none of these again.
    tables.twk = create<float>(diag, np);
    tables.xwk = create<float>(diag, np);
    tables.ftrx = create<float>(diag, static_cast<std::size_t>(lfreq));
    tables.ftix = create<float>(diag, static_cast<std::size_t>(lfreq));
    create_tables(diag, tables, npseg, nfreq, n50);
    // Recorded for tables_fit, which compares them on later calls.
    tables.n = n;
    tables.wstep = g.wstep;
  } else {
    require(tables_fit(tables, n, npseg, nfreq, n50, lfreq, g.wstep), "segspec: no tables built for this time axis");
  }
  std::span<float> twk(tables.twk), xwk(tables.xwk);

  for (std::int32_t i = 1; i <= n50; ++i) {
    const std::size_t s0 = static_cast<std::size_t>(segstart(i, npseg));
    // Works on copies, since detrending and tapering overwrite the values and x must stay as
    // given.
    std::copy_n(t.begin() + static_cast<std::ptrdiff_t>(s0), np, twk.begin());
    std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(s0), np, xwk.begin());
    detrend(twk, xwk);
    // The window follows the segment's own times; detrending changed only the values.
    if (newaxis) winweights(twk, iwin, tables.weights(i));
    const std::span<const float> ww = tables.weights(i);
    for (std::size_t j = 0; j < np; ++j) xwk[j] = ww[j] * xwk[j];
    // Must precede lsfourier, which reads the rows and sums of this segment.
    if (newaxis) trigsetup(tables, i, twk, g.wstep, nfreq);
    // A time origin of 0 uses the stored phases; another origin would only rotate each component,
    // which leaves its squared modulus the same apart from rounding.
    lsfourier(tables, i, xwk, g.wstep, nfreq, 1.0f, lfreq, 0.0f, tables.ftrx, tables.ftix);
    const float* fr = tables.ftrx.data();
    const float* fi = tables.ftix.data();
    // Reads just the first nfreq components; the zeros and the mirror above them do not enter the
    // sum.
    for (std::size_t k = 0; k < nf; ++k) gxx[k] = gxx[k] + fr[k] * fr[k] + fi[k] * fi[k];
  }
  // Set after the loop, since the last segment's weights and rows exist only then.
  if (newaxis) tables.built = true;

  // The scale is applied once to the finished sum, not to each segment.
  const float q = power_scale(g, n50, ofac);
  for (std::size_t k = 0; k < nf; ++k) gxx[k] = q * gxx[k];
  // Only the first nfreq elements are passed on, so a longer freq keeps its old tail, unlike gxx,
  // whose tail is zeroed.
  fill_freq(freq.first(nf), g.df);
}

}  // namespace vespra
