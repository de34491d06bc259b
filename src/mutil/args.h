// SPDX-License-Identifier: MIT
// The command line as the driver sees it: the arguments after the program
// name, each taken whole (blanks inside an argument do not split it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vespra {

// Number of arguments.
std::int32_t argcount(const std::vector<std::string>& args);

// Argument n (1-based), whole; "" when there is no such argument.
std::string argfetch(const std::vector<std::string>& args, std::int32_t n);

}  // namespace vespra
