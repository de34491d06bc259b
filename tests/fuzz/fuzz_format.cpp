// SPDX-License-Identifier: MIT
// The number formatter on arbitrary floats, integers and format lists: a
// free-format real reads back as the same float, fields have their width,
// and a format list is either laid out or refused with invalid_argument.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "output/linewriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vespra;
  if (size < 9) return 0;
  float v;
  std::int32_t k;
  std::memcpy(&v, data, 4);
  std::memcpy(&k, data + 4, 4);
  const int w = 1 + data[8] % 16;

  const std::string free = freereal(v);
  if (std::isfinite(v)) {
    // Nine significant digits carry every float exactly.
    char* end = nullptr;
    const float back = std::strtof(free.c_str(), &end);
    if (*end != '\0' || back != v) std::abort();
  } else if (free != "NaN" && free != "Infinity" && free != "-Infinity") {
    std::abort();
  }
  if (fieldE(v, 12, 6).size() != 12) std::abort();
  if (fieldI(k, w).size() != static_cast<std::size_t>(w)) std::abort();
  if (freeinteger(k) != std::to_string(k)) std::abort();

  const std::string format(reinterpret_cast<const char*>(data + 9), size - 9);
  try {
    formatlines(format, {v, k, "text"});
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
