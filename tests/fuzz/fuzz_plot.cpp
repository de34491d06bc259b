// SPDX-License-Identifier: MIT
// The plot's result reader and SVG writer on arbitrary bytes as a result
// file: the reader either refuses the file with a PlotError or gives what
// the writer draws, and the writer then gives a well-formed document whose
// lines stay small, or refuses with a PlotError; nothing else may happen.
// The first byte picks the frequency axis and whether a time unit is named.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "plot/resultreader.h"
#include "plot/spectrumplot.h"
#include "plot/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vespra::plot;
  if (size == 0) return 0;
  PlotOptions o;
  o.logfrequency = (data[0] & 1) != 0;
  if (data[0] & 2) o.unit = "kyr";
  std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  ParsedResult r;
  try {
    r = readresult(in, "fuzz.out");
  } catch (const PlotError&) {
    return 0;
  }
  // What the title shows is a number.
  if (!std::isfinite(r.tau) || !std::isfinite(r.dof) || !std::isfinite(r.bandwidth)) std::abort();
  std::string svg;
  try {
    svg = plotsvg(r, o);
  } catch (const PlotError&) {
    return 0;
  }
  try {
    const test::XmlNode root = test::parsexml(svg);
    // A line holds a few points per pixel column at most, whatever the rows.
    for (const test::XmlNode* line : root.byname("polyline"))
      if (line->attr("points").size() > 200000) std::abort();
  } catch (const test::XmlError&) {
    std::abort();
  }
  return 0;
}
