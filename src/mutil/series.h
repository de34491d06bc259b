// SPDX-License-Identifier: MIT
// The series of a run: times t (strictly increasing after the time-axis
// check) and values x; N is t.size(). The times are measured from the first
// time of the data file, t0, which keeps the file's own precision: the
// analysis depends only on time differences, and single precision would blur
// them on a large origin such as a Julian date.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vespra {

struct Series {
  std::vector<float> t;
  std::vector<float> x;
  double t0 = 0.0;
  std::string name;  // what diagnostics and the result header call the series: its file
  std::int32_t n() const { return static_cast<std::int32_t>(t.size()); }
};

}  // namespace vespra
