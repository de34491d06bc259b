// SPDX-License-Identifier: MIT
#include <malloc.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/standardstreams.h"
#include "ensemble/methods.h"
#include "output/linewriter.h"
#include "output/tempnames.h"

int main(int argc, char** argv) {
  // The C library gives each thread that allocates an arena of its own,
  // each reserving 64 MiB of address space or more: under `ulimit -v` that
  // reservation, not the run's arrays, would decide whether a run fits. The
  // threads allocate little, so they share the one arena, and what the run
  // maps is what the memory estimate counts.
  mallopt(M_ARENA_MAX, 1);
  vespra::prepare_nufft_planner();
  const unsigned closed = vespra::closed_standard_descriptors();
  vespra::ensure_standard_descriptors();
  vespra::install_signal_handlers();
  std::vector<std::string> args(argv + 1, argv + argc);
  vespra::ProgramIo io = vespra::ProgramIo::system();
  io.closedstreams = closed;
  const int status = vespra::program(args, io);
  // A signal that came once the result was in place ended nothing: the
  // status tells what is there, this line why the run did not stop.
  if (const int sig = vespra::signal_after_finish(); sig != 0)
    vespra::writefmt(std::cerr, "(A)",
                     {"vespra: signal " + std::to_string(sig) + " (" + strsignal(sig) +
                      ") came after the result was in place; the run was finished"});
  return status;
}
