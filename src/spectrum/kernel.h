// SPDX-License-Identifier: MIT
// The micro-kernel of every spectrum: the sums CX = sum of c(j) x(j) and
// SX = sum of s(j) x(j) of a panel of table rows against a panel of value
// sets, as a register-tiled outer-product update.
//
// A table panel holds kPanelFreqs frequencies of one segment, interleaved over
// the points: for point j, the cosines of its frequencies, then their sines
// (kPanelRows values). A value panel holds `cols` sets interleaved over the
// points: for point j, x(j) of each set. The kernel keeps the kPanelRows x
// cols sums in registers and, for each point in order, adds the products of
// the point's table values with its set values, each product rounded, then
// each sum rounded. Every sum therefore is, bit for bit, the plain loop
// `sum = sum + c(j) * x(j)` over the points in order, whatever the path, the
// tile or the blocking of the points.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace vespra {

inline constexpr std::size_t kPanelFreqs = 8;
inline constexpr std::size_t kPanelRows = 2 * kPanelFreqs;

struct KernelPath {
  const char* name;  // "portable", "avx2" or "avx512"
  std::size_t cols;  // value sets per panel
  // acc holds cols blocks of kPanelRows sums (the cosine sums, then the sine
  // sums of each set) and is updated in place over npts points.
  void (*run)(const float* tpanel, const float* xpanel, std::size_t npts, float* acc);
};

// Every path this machine can run, the portable one first.
std::span<const KernelPath> kernel_paths();

// The fastest path this machine can run.
const KernelPath& best_kernel();

// The path of that name if this machine runs it; the fastest for an empty
// name. Any other name is refused (std::invalid_argument).
const KernelPath& kernel_named(const std::string& name);

}  // namespace vespra
