// The series of a run: times t (strictly increasing after the time-axis
// check) and values x; N is t.size().
#pragma once

#include <cstdint>
#include <vector>

namespace vespra {

struct Series {
  std::vector<float> t;
  std::vector<float> x;
  std::int32_t n() const { return static_cast<std::int32_t>(t.size()); }
};

}  // namespace vespra
