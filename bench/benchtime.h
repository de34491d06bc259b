// SPDX-License-Identifier: MIT
// Wall-clock time of a piece of work, for the benchmarks.
#pragma once

#include <chrono>
#include <functional>

namespace vespra::bench {

using Clock = std::chrono::steady_clock;

inline double seconds(const std::function<void()>& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace vespra::bench
