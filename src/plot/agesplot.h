// SPDX-License-Identifier: MIT
// The picture of an age-ensemble result: on a logarithmic power axis the
// median Gxx_corr over the members with the band of its 2.5 and 97.5 %
// quantiles and the median levels; in a second panel under it, on the same
// frequency axis, the share of members passing each level.
#pragma once

#include <filesystem>
#include <string>

#include "output/agesfile.h"
#include "plot/spectrumplot.h"

namespace vespra::plot {

// Whether the file at `path` is an age-ensemble result (its first line).
bool isagesfile(const std::filesystem::path& path);

// The result read for drawing; PlotError when it cannot be read or drawn
// (a power that is not above 0 outside frequency 0).
AgesReport loadagesresult(const std::filesystem::path& path);

// The SVG document. Of the options it takes the frequency axis, the unit,
// the title and the power axis' title.
std::string agesplotsvg(const AgesReport& r, const PlotOptions& options = {});

// The peaks of the median spectrum as CSV: frequency, median Gxx_corr, the
// median period and its 2.5-97.5 % range, and the share passing each level.
std::string agespeakscsv(const AgesReport& r);

}  // namespace vespra::plot
