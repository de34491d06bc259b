// SPDX-License-Identifier: MIT
// The settings a run takes from the environment: the number of threads
// (VESPRA_THREADS), a fixed seed (VESPRA_SEED) in place of the clock's and
// the kernel path of the spectra (VESPRA_KERNEL).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "spectrum/kernel.h"

namespace vespra {

struct EnvSettings {
  unsigned threads = 1;
  std::optional<std::int32_t> seed;
  const KernelPath* kernel = nullptr;  // nullptr: the fastest this machine runs
};

inline constexpr unsigned kMaxThreads = 1024;
inline constexpr std::int64_t kMaxSeed = 2147483646;

// The threads of a run that names none, in the program and the module: one
// for each CPU the process may use (its affinity mask, so that a job bound
// to some CPUs of a node does not oversubscribe them), at most kMaxThreads.
unsigned default_threads();

// Reads the variables through lookup (getenv or a stand-in; nullptr means
// unset). An unset or empty variable keeps the default: `fallback` threads
// (0 taken as 1), the clock's seed. Anything else must be a whole number in
// range written in digits alone (no sign, no blank, no line end); otherwise
// the run stops naming the variable and its value. VESPRA_KERNEL names a path
// this machine runs ("portable", "avx2", "avx512").
EnvSettings read_environment(const std::function<const char*(const char*)>& lookup, unsigned fallback);

}  // namespace vespra
