// SPDX-License-Identifier: MIT
// vespra-plot: draws a result file of the analysis as an SVG picture.
#include <iostream>
#include <string>
#include <vector>

#include "output/tempnames.h"
#include "plot/plotmain.h"

int main(int argc, char** argv) {
  vespra::ensure_standard_descriptors();
  // A picture's temporary and the PNG converter do not outlive a signal.
  vespra::install_signal_handlers();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vespra::plot::plotmain(args, std::cout, std::cerr);
}
