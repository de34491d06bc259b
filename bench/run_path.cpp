// SPDX-License-Identifier: MIT
// Runs the program on one configuration file with a chosen kernel path, so
// that the result files of every path can be compared with each other and
// with those of an earlier build. "reference" takes the reference path.
//
// Usage: run_path portable|avx2|avx512|reference|best config-file
// (VESPRA_THREADS and VESPRA_SEED apply as for the program itself), or
// run_path --paths: the paths this machine runs, one a line.
#include <cstdio>
#include <string>

#include "driver/program.h"
#include "spectrum/kernel.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--paths") {
    for (const vespra::KernelPath& p : vespra::kernel_paths()) std::printf("%s\n", p.name);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: run_path portable|avx2|avx512|reference|best config-file\n");
    return 2;
  }
  vespra::ProgramIo io = vespra::ProgramIo::system();
  const std::string path = argv[1];
  if (path == "reference")
    io.spectra = vespra::reference_method();
  else if (path != "best")
    io.spectra = vespra::planned_method(0, &vespra::kernel_named(path));
  return vespra::program({argv[2]}, io);
}
