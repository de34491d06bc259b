#include <iostream>
#include <string>
#include <vector>

#include "driver/program.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vespra::program(args, vespra::ProgramIo::system());
}
