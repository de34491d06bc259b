// SPDX-License-Identifier: MIT
#include "mutil/args.h"

#include <limits>

namespace vespra {

std::int32_t argcount(const std::vector<std::string>& args) {
  // More arguments than an int32 holds cannot occur on a real command line;
  // saturate rather than wrap.
  if (args.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(args.size());
}

std::string argfetch(const std::vector<std::string>& args, std::int32_t n) {
  if (n < 1 || static_cast<std::size_t>(n) > args.size()) return {};
  return args[static_cast<std::size_t>(n) - 1];
}

}  // namespace vespra
