// SPDX-License-Identifier: MIT
#include "python/arrays.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "input/datafile.h"
#include "output/linewriter.h"

namespace vespra::python {

namespace {


// The shortest decimal that reads back to v, as Python prints it.
std::string shortest(double v) {
  // The longest shortest form of a double has 24 characters, so the conversion cannot run out of
  // room. No terminator is written; res.ptr marks the end.
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

}  // namespace

Series series_of_arrays(std::span<const double> t, std::span<const double> x, Diagnostics& diag,
                        std::span<const std::int64_t> index) {
  // With index {0, 2, 3}, point 1 is reported as "index 2".
  const auto index_text = [index](std::size_t i) {
    return "index " + (i < index.size() ? std::to_string(index[i]) : std::to_string(i));
  };
  if (t.size() != x.size()) throw std::invalid_argument("the times and values differ in length");
  // Refused before the arrays are allocated.
  if (t.size() > static_cast<std::size_t>(kMaxRecords))
    stoplog({std::string(" Error - ") + kArraysName + " holds more than", static_cast<std::int32_t>(kMaxRecords),
             "records"});
  Series s;
  s.name = kArraysName;
  s.t = create<float>(diag, t.size());
  s.x = create<float>(diag, x.size());
  s.t0 = t.empty() ? 0.0 : t[0];
  const std::string name = kArraysName;
  double maxabs = 0.0;
  std::size_t maxat = 0, merged = 0, mergedat = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::string at = name + ", " + index_text(i);
    s.t[i] = checked_record(t[i], x[i], s.t0, at, at);
    s.x[i] = static_cast<float>(x[i]);
    // Counts neighbours that differ only before rounding: from a start of 0, 100000000 and
    // 100000001 are stored as the same float. True duplicates are not counted.
    if (i > 0 && s.t[i] == s.t[i - 1] && t[i] != t[i - 1] && merged++ == 0) mergedat = i;
    // The strict comparison keeps the first of equal maxima.
    if (std::fabs(x[i]) > maxabs) {
      maxabs = std::fabs(x[i]);
      maxat = i;
    }
  }
  // As the program's check of the stored times, with the index of the first drop.
  std::size_t drops = 0, dropat = 0;
  // Compares stored times, so a drop lost in rounding does not count. Stored times 0, 5, 3, 4, 1
  // give two drops, the first at 2.
  for (std::size_t i = 1; i < t.size(); ++i)
    if (s.t[i] < s.t[i - 1] && drops++ == 0) dropat = i;
  if (drops > 0)
    stoplog({" Error - descending time axis (" + std::to_string(drops) +
             (drops == 1 ? " drop" : " drops") + ", the first at " + index_text(dropat) + ", t = " +
             shortest(t[dropat]) + " after t = " + shortest(t[dropat - 1]) +
             "): sort the records by time (numpy.argsort)"});
  check_magnitude(maxabs, name, index_text(maxat));
  // Comes last, so a series that is refused draws no warning.
  if (merged > 0)
    warn_merged_times(diag, static_cast<std::int64_t>(merged), name, "in the arrays", index_text(mergedat),
                      t[mergedat]);
  return s;
}

}  // namespace vespra::python
