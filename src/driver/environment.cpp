// SPDX-License-Identifier: MIT
#include "driver/environment.h"

#include <algorithm>
#include <string>

#include "output/diagnostics.h"
#include "spectrum/threadpool.h"

namespace vespra {

namespace {

// The whole number that text writes in digits alone, if it is one in lo ..
// hi. Blanks and line ends are refused like any other character, so that
// one rule holds however the value was set.
std::optional<std::int64_t> wholenumber(const std::string& text, std::int64_t lo, std::int64_t hi) {
  if (text.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > hi) return std::nullopt;
  }
  if (v < lo) return std::nullopt;
  return v;
}

std::int64_t setting(const char* name, const std::string& value, std::int64_t lo, std::int64_t hi) {
  const auto v = wholenumber(value, lo, hi);
  // stoplog throws, so the value is read only when there is one.
  if (!v)
    stoplog({std::string(" Error - environment variable ") + name + " = '" + value + "' is not a whole number from " +
             std::to_string(lo) + " to " + std::to_string(hi)});
  return *v;
}

const KernelPath& kernel_setting(const std::string& value) {
  std::string names;
  for (const KernelPath& p : kernel_paths()) {
    if (value == p.name) return p;
    names += (names.empty() ? "" : ", ") + std::string(p.name);
  }
  stoplog({" Error - environment variable VESPRA_KERNEL = '" + value + "' is not a kernel path of this machine (" +
           names + ")"});
}

}  // namespace

unsigned default_threads() { return std::clamp(usable_threads(), 1u, kMaxThreads); }

EnvSettings read_environment(const std::function<const char*(const char*)>& lookup, unsigned fallback) {
  EnvSettings env;
  env.threads = fallback == 0 ? 1 : fallback;
  if (const char* v = lookup ? lookup("VESPRA_THREADS") : nullptr; v && *v)
    env.threads = static_cast<unsigned>(setting("VESPRA_THREADS", v, 1, kMaxThreads));
  if (const char* v = lookup ? lookup("VESPRA_SEED") : nullptr; v && *v)
    env.seed = static_cast<std::int32_t>(setting("VESPRA_SEED", v, 1, kMaxSeed));
  if (const char* v = lookup ? lookup("VESPRA_KERNEL") : nullptr; v && *v) env.kernel = &kernel_setting(v);
  return env;
}

}  // namespace vespra
