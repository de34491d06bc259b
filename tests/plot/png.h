// SPDX-License-Identifier: MIT
// A PNG reader for checking rendered pictures: chunk layout and CRCs, zlib
// inflate with its Adler-32 check, and the five scanline filters, for
// non-interlaced 8-bit grey, grey-alpha, RGB and RGBA images.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vespra::plot::test {

struct Image {
  int width = 0, height = 0;
  // The resolution of a pHYs chunk in pixels per metre (x, y); 0 without one.
  std::uint32_t ppmx = 0, ppmy = 0;
  int physchunks = 0;
  std::vector<std::uint8_t> rgba;  // 4 bytes per pixel, rows top to bottom
  const std::uint8_t* at(int x, int y) const {
    return rgba.data() + 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
  }
};

struct PngError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// zlib stream to bytes; throws PngError on any fault.
std::vector<std::uint8_t> inflate(const std::vector<std::uint8_t>& zlib);

Image decodepng(const std::string& bytes);

}  // namespace vespra::plot::test
