/*
 * Finds the peaks in one pass over the rows: a row above its level opens a peak or, if its power
 * is strictly larger, replaces the open peak's row; a row not above it, or at frequency 0, closes
 * the peak.
 */
#include "python/peaks.h"

#include <stdexcept>

namespace vespra::python {

std::vector<std::size_t> peak_rows(std::span<const double> freq, std::span<const double> power,
                                   std::span<const double> level) {
  if (power.size() != freq.size() || level.size() != freq.size())
    throw std::invalid_argument("frequency, power and level differ in length");
  std::vector<std::size_t> rows;
  bool inpeak = false;
  for (std::size_t k = 0; k < freq.size(); ++k) {
    if (!(freq[k] != 0.0 && power[k] > level[k])) {
      inpeak = false;
    } else if (!inpeak) {
      rows.push_back(k);
      inpeak = true;
    } else if (power[k] > power[rows.back()]) {
      rows.back() = k;
    }
  }
  return rows;
}

}  // namespace vespra::python
