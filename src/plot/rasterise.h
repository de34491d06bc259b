// SPDX-License-Identifier: MIT
// A PNG of the picture, drawn by librsvg's rsvg-convert (Debian package
// librsvg2-bin), which renders this program's SVG as a browser does.
#pragma once

#include <string>

namespace vespra::plot {

// The PNG's size in pixels (0: from the picture, keeping its aspect ratio)
// and the resolution it records for print (0: none recorded).
struct PngSize {
  long width = 0, height = 0;
  double dpi = 0.0;
};

// The PNG bytes of `svg`, at its own size unless `size` gives one. Throws
// PlotError when rsvg-convert is not on PATH or fails.
std::string rasterise(const std::string& svg, const PngSize& size = {});

// The PNG with a pHYs chunk after its header that records `dpi` (stored
// as pixels per metre, as PNG does).
std::string withresolution(const std::string& png, double dpi);

}  // namespace vespra::plot
