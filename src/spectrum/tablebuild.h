// SPDX-License-Identifier: MIT
// The table builder of the spectrum plan as inline code that each path
// compiles for its own instruction set (kernel.cpp), with the sines and
// cosines of W lanes at a time. The frequencies of a panel are evaluated
// side by side, one lane of an 8-lane vector each; every sum runs over the
// points in order for each frequency, so every path gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "spectrum/kernel.h"
#include "spectrum/simd.h"
#include "spectrum/strided.h"
#include "spectrum/vecmath.h"

namespace vespra::tablebuild {

static_assert(sizeof(simd::v8sf) == kPanelFreqs * sizeof(float));

template <int W>
inline __attribute__((always_inline)) void phase_sums(const float* tt, std::size_t n, const float* wl, float* c2l,
                                                      float* s2l, float* tcl, float* tsl) {
  using simd::v8sf;
  constexpr std::size_t F = kPanelFreqs;
  v8sf w;
  simd::load(w, wl);
  const v8sf w2 = w + w;
  float arg[kBlockPoints * F], cb[kBlockPoints * F], sb[kBlockPoints * F];
  v8sf c2 = {}, s2 = {}, tc = {}, ts = {};
  for (std::size_t j0 = 0; j0 < n; j0 += kBlockPoints) {
    const std::size_t len = n - j0 < kBlockPoints ? n - j0 : kBlockPoints;
    for (std::size_t jj = 0; jj < len; ++jj) simd::store(arg + jj * F, v8sf(w2 * tt[j0 + jj]));
    vecmath::cossin_lanes<W>(arg, len * F, cb, sb);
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
  simd::store(c2l, c2);
  simd::store(s2l, s2);
  simd::store(tcl, tc);
  simd::store(tsl, ts);
}

template <int W>
inline __attribute__((always_inline)) void table_block(const float* tt, std::size_t len, const float* wl,
                                                       const float* pl, const float* valid, float* out,
                                                       PanelSums* sums) {
  using simd::v8sf;
  constexpr std::size_t F = kPanelFreqs;
  v8sf w, p, keep;
  simd::load(w, wl);
  simd::load(p, pl);
  simd::load(keep, valid);

  // Zeroed only to quieten a false warning; every argument used is written.
  float arg[kBlockPoints * F] = {}, cb[kBlockPoints * F], sb[kBlockPoints * F];
  for (std::size_t jj = 0; jj < len; ++jj) simd::store(arg + jj * F, v8sf(w * tt[jj] - p));
  vecmath::cossin_lanes<W>(arg, len * F, cb, sb);
  v8sf cc = {}, ss = {}, tcs = {};
  if (sums) {
    simd::load(cc, sums->cc);
    simd::load(ss, sums->ss);
    simd::load(tcs, sums->tcs);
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
    simd::store(sums->cc, cc);
    simd::store(sums->ss, ss);
    simd::store(sums->tcs, tcs);
  }
}

// Both branches of the sine term are formed and one is taken per lane, so
// every value is the scalar one of component().
inline __attribute__((always_inline)) void moduli(const CellSums* cells, std::size_t nvalid, const float* a,
                                                  const float* xsum, float rootn, std::size_t nb,
                                                  std::span<const StridedView> gxx, std::size_t at) {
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

}  // namespace vespra::tablebuild
