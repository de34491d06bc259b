// SPDX-License-Identifier: MIT
// A PNG of the picture, drawn by librsvg's rsvg-convert (Debian package
// librsvg2-bin), which renders this program's SVG as a browser does.
#pragma once

#include <string>

namespace vespra::plot {

// The PNG bytes of `svg` at its own size. Throws PlotError when
// rsvg-convert is not on PATH or fails.
std::string rasterise(const std::string& svg);

}  // namespace vespra::plot
