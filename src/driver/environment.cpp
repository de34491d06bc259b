// SPDX-License-Identifier: MIT
#include "driver/environment.h"

#include <algorithm>
#include <string>

#include "output/diagnostics.h"
#include "spectrum/threadpool.h"

namespace vespra {

namespace {

// The whole number in text (blanks around it allowed), if it is one in lo .. hi.
std::optional<std::int64_t> wholenumber(const std::string& text, std::int64_t lo, std::int64_t hi) {
  const std::size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  const std::size_t e = text.find_last_not_of(" \t") + 1;
  std::int64_t v = 0;
  for (std::size_t i = b; i < e; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > hi) return std::nullopt;
  }
  if (v < lo) return std::nullopt;
  return v;
}

std::int64_t setting(const char* name, const std::string& value, std::int64_t lo, std::int64_t hi) {
  const auto v = wholenumber(value, lo, hi);
  if (!v)
    stoplog({std::string(" Error - environment variable ") + name + " = '" + value + "' is not a whole number from " +
             std::to_string(lo) + " to " + std::to_string(hi)});
  return *v;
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
  return env;
}

}  // namespace vespra
