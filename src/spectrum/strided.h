// SPDX-License-Identifier: MIT
// A strided view of floats, such as one row of a column-major matrix.
#pragma once

#include <cstddef>

namespace vespra {

struct StridedView {
  float* data = nullptr;
  std::size_t size = 0;
  std::size_t stride = 1;
  float& operator[](std::size_t i) const { return data[i * stride]; }
};

}  // namespace vespra
