// SPDX-License-Identifier: MIT
// The code of the spectra on one instruction set, chosen together once: the
// micro-kernel, the sines and cosines, and the builder of the table blocks
// and the moduli. A KernelPath holds all of them; a machine runs a prefix of
// the paths ("portable", then "avx2", then "avx512"), and the one path a plan
// is given steers all of its vector code.
//
// The micro-kernel takes the sums CX = sum of c(j) x(j) and SX = sum of
// s(j) x(j) of a panel of table rows against a panel of value sets, as a
// register-tiled outer-product update. A table panel holds kPanelFreqs
// frequencies of one segment, interleaved over the points: for point j, the
// cosines of its frequencies, then their sines (kPanelRows values). A value
// panel holds `cols` sets interleaved over the points: for point j, x(j) of
// each set. The kernel keeps the kPanelRows x cols sums in registers and, for
// each point in order, adds the products of the point's table values with
// its set values, each product rounded, then each sum rounded. Every sum
// therefore is, bit for bit, the loop `sum = sum + c(j) * x(j)` over the
// points in order, whatever the path, the tile or the blocking of the points.
//
// The other members use element-wise IEEE operations alone (contraction is
// off), so every path gives the same bits; only the speed differs.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "spectrum/component.h"
#include "spectrum/strided.h"

namespace vespra {

inline constexpr std::size_t kPanelFreqs = 8;
inline constexpr std::size_t kPanelRows = 2 * kPanelFreqs;
// Points per block of the tables: a block of one panel (4 KB) stays in the
// first-level cache while every value panel of a batch passes over it.
inline constexpr std::size_t kBlockPoints = 64;

// The time-axis sums of one segment and frequency with the square roots of
// CC and SS, which every spectrum of a batch divides by.
struct CellSums : AxisSums {
  float rootcc = 0.0f;
  float rootss = 0.0f;
};

// The running time-axis sums CC, SS and TCS of the kPanelFreqs frequencies of
// one table panel over the blocks of a pass.
struct PanelSums {
  float cc[kPanelFreqs] = {}, ss[kPanelFreqs] = {}, tcs[kPanelFreqs] = {};
};

struct KernelPath {
  const char* name;  // "portable", "avx2" or "avx512"
  std::size_t cols;  // value sets per panel of the micro-kernel

  // The micro-kernel: acc holds cols blocks of kPanelRows sums (the cosine
  // sums, then the sine sums of each set) and is updated in place over npts
  // points.
  void (*run)(const float* tpanel, const float* xpanel, std::size_t npts, float* acc);

  // c[j] = cos(a[j]) and s[j] = sin(a[j]) for j < n, each evaluated in
  // double precision (argument reduction by three parts of pi/2, minimax
  // polynomials accurate to about 2^-34) and rounded once: within 1 ulp of
  // the correctly rounded value and nearly always that one.
  void (*cossin)(const float* a, std::size_t n, float* c, float* s);

  // The double-angle sums of the time offsets of one panel: for the
  // kPanelFreqs angular frequencies w (0 past the grid) over the n times tt,
  // C = sum cos(2wt), S = sum sin(2wt), TC = sum t cos(2wt) and
  // TS = sum t sin(2wt), each over the points in order.
  void (*phase_sums)(const float* tt, std::size_t n, const float* w, float* c2, float* s2, float* tc, float* ts);

  // Points 0 .. len - 1 (at most kBlockPoints) of the times tt of one table
  // panel: for each point, the cosines of w t - p of the panel's
  // frequencies, then their sines, each times keep (1 on the grid, 0 past
  // it), into out (len * kPanelRows values). With `sums` the block's terms
  // are added to the panel's time-axis sums.
  void (*table_block)(const float* tt, std::size_t len, const float* w, const float* p, const float* keep,
                      float* out, PanelSums* sums);

  // The components of the nvalid frequencies of one panel (cell sums
  // `cells`) for each of nb sets (micro-kernel sums `a`, value sums `xsum`),
  // their squared moduli added to gxx[b] from index at on: the steps of
  // component() with sgn 1, kPanelFreqs frequencies at once.
  void (*moduli)(const CellSums* cells, std::size_t nvalid, const float* a, const float* xsum, float rootn,
                 std::size_t nb, std::span<const StridedView> gxx, std::size_t at);
};

// Every path this machine can run, the portable one first.
std::span<const KernelPath> kernel_paths();

// The fastest path this machine can run.
const KernelPath& best_kernel();

// The path of that name if this machine runs it; the fastest for an empty
// name. Any other name is refused (std::invalid_argument).
const KernelPath& kernel_named(const std::string& name);

}  // namespace vespra
