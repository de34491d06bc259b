// SPDX-License-Identifier: MIT
#include <iostream>
#include <string>
#include <vector>

#include "driver/program.h"
#include "output/tempnames.h"

int main(int argc, char** argv) {
  vespra::ensure_standard_descriptors();
  vespra::install_signal_handlers();
  // Dropping the program name leaves args empty when none were given; program() supplies the exit
  // status.
  std::vector<std::string> args(argv + 1, argv + argc);
  return vespra::program(args, vespra::ProgramIo::system());
}
