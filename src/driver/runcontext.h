// The run context: what the driver holds for one run (configuration, series,
// diagnostics, clock and seed sources), passed explicitly so that a whole run
// can execute inside a test with captured output. Routines below the driver
// get only the diagnostics and their own inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "mutil/config.h"
#include "mutil/series.h"
#include "output/diagnostics.h"

namespace vespra {

struct RunContext {
  Config cfg;
  Series series;
  Diagnostics diag;

  // Clock-derived seed in 1 .. 2^31 - 2; injectable so that tests are deterministic.
  std::function<std::int32_t()> seedsource;
  // Milliseconds of the local time of day, 0 .. 86399999.
  std::function<std::int32_t()> clockms;

  // How the run computes, never what it computes: the threads of the
  // spectra, the surrogates per batch (0: the plan's choice), and the plain
  // transcription instead of the plan (for tests and benchmarks), and the
  // kernel path by name (empty: the fastest).
  unsigned threads = 1;
  std::size_t batch = 0;
  bool plain = false;
  std::string kernel;
};

}  // namespace vespra
