// SPDX-License-Identifier: MIT
#include "python/arrays.h"

#include <cmath>
#include <stdexcept>

#include "input/datafile.h"
#include "output/linewriter.h"

namespace vespra::python {

namespace {

std::string index_text(std::size_t i) { return "index " + std::to_string(i); }

}  // namespace

Series series_of_arrays(std::span<const double> t, std::span<const double> x, Diagnostics& diag) {
  if (t.size() != x.size()) throw std::invalid_argument("the times and values differ in length");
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
    if (i > 0 && s.t[i] == s.t[i - 1] && t[i] != t[i - 1] && merged++ == 0) mergedat = i;
    if (std::fabs(x[i]) > maxabs) {
      maxabs = std::fabs(x[i]);
      maxat = i;
    }
  }
  check_magnitude(maxabs, name, index_text(maxat));
  if (merged > 0)
    warn_merged_times(diag, static_cast<std::int64_t>(merged), name, "in the arrays", index_text(mergedat),
                      t[mergedat]);
  return s;
}

}  // namespace vespra::python
