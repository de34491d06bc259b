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

// The threads of a run that names none, in the program and the module: one
// for each CPU the process may use (its affinity mask, so that a job bound
// to some CPUs of a node does not oversubscribe them), at most kMaxThreads.
unsigned default_threads();

// Reads both variables through lookup (getenv or a stand-in; nullptr means
// unset). An unset or empty variable keeps the default: `fallback` threads
// (0 taken as 1), the clock's seed. Anything else must be a whole number in range, digits
// only with blanks around them allowed; otherwise the run stops naming the
// variable and its value.
EnvSettings read_environment(const std::function<const char*(const char*)>& lookup, unsigned fallback);

}  // namespace vespra
