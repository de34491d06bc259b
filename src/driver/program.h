// SPDX-License-Identifier: MIT
// The program entry as a library function: opens the log, runs the analysis
// and turns a stop into its ending. `main` only forwards to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "driver/services.h"

namespace vespra {

struct ProgramIo {
  std::ostream* console = nullptr;
  std::ostream* err = nullptr;
  std::function<std::int32_t()> seedsource;
  std::function<std::int32_t()> clockms;
  std::size_t alloclimit = std::numeric_limits<std::size_t>::max();
  // The environment (VESPRA_THREADS, VESPRA_SEED, VESPRA_KERNEL); nullptr reads as unset.
  std::function<const char*(const char*)> getenv;
  // How the spectra are taken (the plan on the fastest kernel path unless
  // a tool that compares the paths chooses another).
  SpectrumMethod spectra;
  // The standard descriptors closed when the program started (bit fd set),
  // which it opened on /dev/null: no result may go there.
  unsigned closedstreams = 0;

  // Standard output and error, the clock, a clock-derived seed and the
  // process environment.
  static ProgramIo system();
};

// Milliseconds of the local time of day, 0 .. 86399999.
std::int32_t clock_milliseconds();
// A seed that changes from run to run, in 1 .. 2^31 - 2.
std::int32_t clock_seed();

// Runs one analysis with the given command-line arguments (program name
// excluded) in the current directory; returns the process exit status:
// 0 for a normal end, 1 for every stop. --help, -h and --version are
// answered instead of a run (0), any other argument starting with '-' is a
// usage error (2).
int program(const std::vector<std::string>& args, const ProgramIo& io);

}  // namespace vespra
