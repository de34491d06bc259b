// SPDX-License-Identifier: MIT
// The two settings a run takes from the environment: the number of threads
// (VESPRA_THREADS) and a fixed seed (VESPRA_SEED) in place of the clock's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace vespra {

struct EnvSettings {
  unsigned threads = 1;
  std::optional<std::int32_t> seed;
};

inline constexpr unsigned kMaxThreads = 1024;
inline constexpr std::int64_t kMaxSeed = 2147483646;

// Reads both variables through lookup (getenv or a stand-in; nullptr means
// unset). An unset or empty variable keeps the default: `hardware` threads,
// the clock's seed. Anything else must be a whole number in range written in
// digits alone (no sign, no blank, no line end); otherwise the run stops
// naming the variable and its value.
EnvSettings read_environment(const std::function<const char*(const char*)>& lookup, unsigned hardware);

}  // namespace vespra
