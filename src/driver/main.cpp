// SPDX-License-Identifier: MIT
#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/standardstreams.h"
#include "output/tempnames.h"

int main(int argc, char** argv) {
  // The C library gives each thread that allocates an arena of its own,
  // each reserving 64 MiB of address space or more: under `ulimit -v` that
  // reservation, not the run's arrays, would decide whether a run fits. The
  // threads allocate little, so they share the one arena, and what the run
  // maps is what the memory estimate counts.
  mallopt(M_ARENA_MAX, 1);
  const unsigned closed = vespra::closed_standard_descriptors();
  vespra::ensure_standard_descriptors();
  vespra::install_signal_handlers();
  std::vector<std::string> args(argv + 1, argv + argc);
  vespra::ProgramIo io = vespra::ProgramIo::system();
  io.closedstreams = closed;
  return vespra::program(args, io);
}
