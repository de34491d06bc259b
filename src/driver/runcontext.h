// SPDX-License-Identifier: MIT
// The run context: what the driver holds for one run (configuration,
// diagnostics, clock and seed sources, threads), passed explicitly so that a
// whole run can execute inside a test with captured output. The analysis gets
// only the diagnostics and its own inputs.
#pragma once

#include <cstdint>
#include <functional>

#include "driver/services.h"
#include "mutil/settings.h"
#include "output/diagnostics.h"

namespace vespra {

struct RunContext {
  Config cfg;
  Diagnostics diag;

  // Clock-derived seed in 1 .. 2^31 - 2; injectable so that tests are deterministic.
  std::function<std::int32_t()> seedsource;
  // Milliseconds of the local time of day, 0 .. 86399999.
  std::function<std::int32_t()> clockms;

  // How the run computes, never what: the threads of the spectra and their
  // method.
  unsigned threads = 1;
  SpectrumMethod spectra;
  // The standard descriptors closed when the program started (bit fd set).
  unsigned closedstreams = 0;
  // The JSON report asked for with --report; empty: none.
  std::string reportfile;
};

}  // namespace vespra
