// SPDX-License-Identifier: MIT
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "driver/program.h"
#include "output/linewriter.h"
#include "output/tempnames.h"

int main(int argc, char** argv) {
  vespra::ensure_standard_descriptors();
  vespra::install_signal_handlers();
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = vespra::program(args, vespra::ProgramIo::system());
  // A signal that came once the result was in place ended nothing: the
  // status tells what is there, this line why the run did not stop.
  if (const int sig = vespra::signal_after_finish(); sig != 0)
    vespra::writefmt(std::cerr, "(A)",
                     {"vespra: signal " + std::to_string(sig) + " (" + strsignal(sig) +
                      ") came after the result was in place; the run was finished"});
  return status;
}
