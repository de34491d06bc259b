// SPDX-License-Identifier: MIT
#include "input/checktime.h"

#include <string>

#include "input/datafile.h"
#include "output/atomicfile.h"

namespace vespra {

// A reader never sees the file half-written; a link of that name is replaced
// itself, never followed.
void write_averaged(const Series& s) {
  OutputTarget target;
  const std::string why = resolve_output(kAveragedFile, false, target);
  if (!why.empty()) stoplog({std::string(" Error - Can't write ") + kAveragedFile + ": " + why});
  SafeWriter out(target);
  for (std::size_t i = 0; i < s.t.size(); ++i) out.write_line(freeline({file_time(s.t0, s.t[i]), s.x[i]}));
  if (!out.commit()) stoplog({std::string(" Error - Can't write ") + kAveragedFile + ": " + out.reason()});
}

bool average_duplicates(Diagnostics& diag, Series& s) {
  std::vector<float>& t = s.t;
  std::vector<float>& x = s.x;
  const std::size_t n = t.size();
  // The notes name the times as the file gives them, not as measured from
  // its first time.
  const auto filet = [&s](float v) { return static_cast<float>(s.t0 + static_cast<double>(v)); };

  // Every drop is reported with the time before it; a NaN compares as no drop.
  std::size_t drops = 0;
  float firstdrop = 0.0f;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (t[i + 1] < t[i]) {
      if (drops == 0) firstdrop = t[i];
      ++drops;
      diag.logfmt("(1X,A,1X,E12.6)", {"Descending time axis at t =", filet(t[i])});
    }
  }
  if (drops > 0) {
    const WideReal first = file_time(s.t0, firstdrop);
    throw RunStop("Error - descending time axis (" + std::to_string(drops) + (drops == 1 ? " drop" : " drops") +
                  ", the first after t = " + freereal(first.value, first.digits) +
                  "): sort the records by time");
  }

  // Each run of equal times becomes its first point, with the mean of the
  // run's values summed in order in single precision. The series is
  // compacted in one pass.
  bool dupflag = false;
  std::size_t out = 0;
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i + 1;
    while (j < n && t[j] == t[i]) ++j;
    const std::size_t ndup = j - i - 1;
    float value = x[i];
    if (ndup > 0) {
      dupflag = true;
      diag.note({WarningKind::duplicate_time, 0, {static_cast<double>(filet(t[i]))}});
      float sum = x[i];
      for (std::size_t k = i + 1; k < j; ++k) sum += x[k];
      value = sum / static_cast<float>(ndup + 1);
    }
    t[out] = t[i];
    x[out] = value;
    ++out;
    i = j;
  }
  if (!dupflag) return false;
  t.resize(out);
  x.resize(out);
  return true;
}

bool checktime(Diagnostics& diag, Series& s) {
  if (!average_duplicates(diag, s)) return false;
  write_averaged(s);
  return true;
}

}  // namespace vespra
