#include "input/datafile.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "input/records.h"
#include "mutil/text.h"

namespace vespra {

namespace {

std::int32_t clamp32(std::int64_t v) {
  return v > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                       : static_cast<std::int32_t>(v);
}

// Opens the data file and passes over its leading comment lines.
std::ifstream open_data(const std::string& name) {
  std::ifstream in;
  std::error_code ec;
  if (!name.empty() && !std::filesystem::is_directory(name, ec)) in.open(name);
  if (!in.is_open() || !in) stoplog({" Error - Can't open " + name});
  return in;
}

}  // namespace

ScanResult scandata(const Diagnostics& diag, const std::string& fnin, std::int32_t n50, float ofac, float hifac) {
  const std::string name = trim_trailing_blanks(fnin);
  std::ifstream in = open_data(name);
  RecordReader reader(in);
  if (!reader.skip_comments()) stoplog({" Error - no data in " + name + ": the file is empty or holds only comments"});

  ScanResult r;
  std::int64_t count = 0;
  float t = 0.0f, x = 0.0f;
  RecordReader::Status status;
  while ((status = reader.read(t, x)) == RecordReader::Status::ok) {
    if (count == 0) r.t1 = t;
    r.tn = t;
    ++count;
  }
  // The data end silently at the first record that cannot be read; tell the
  // user when that leaves lines of the file unread.
  if (status == RecordReader::Status::bad && diag.err) {
    const std::int64_t line = reader.fail_line();
    const std::int64_t rest = reader.count_rest();
    writefree(*diag.err, {"Note - the data of " + name + " end at line", clamp32(line),
                         "(not a record of two numbers);", clamp32(rest),
                         "non-comment lines after it were not read"});
  }
  in.close();

  if (count < 2) stoplog({" Error - fewer than two data records in " + name + ": N =", clamp32(count)});
  r.n = clamp32(count);
  r.grid = freqgrid(r.n, r.t1, r.tn, n50, ofac, hifac);
  if (r.grid.npseg < 2)
    stoplog({" Error - segments of " + name + " are too short: npseg =", r.grid.npseg, "with N =", r.n,
             "and n50 =", n50});

  diag.out({"   N =", r.n});
  diag.out({"t(1) = ", r.t1});
  diag.out({"t(N) = ", r.tn});
  diag.out({"<dt> = ", r.grid.dtavg});
  diag.out({"Nout =", r.nout()});
  diag.outfmt("(A)", {""});
  return r;
}

void readseries(const std::string& fnin, std::int32_t n, Series& s) {
  if (n < 0 || s.t.size() < static_cast<std::size_t>(n) || s.x.size() < static_cast<std::size_t>(n))
    throw std::invalid_argument("readseries: the series arrays are shorter than n");
  const std::string name = trim_trailing_blanks(fnin);
  std::ifstream in = open_data(name);
  RecordReader reader(in);
  const bool hasdata = reader.skip_comments();
  for (std::int32_t i = 0; i < n; ++i) {
    // The scan counted these records; a file changed since then ends the run.
    if (!hasdata || reader.read(s.t[static_cast<std::size_t>(i)], s.x[static_cast<std::size_t>(i)]) !=
                        RecordReader::Status::ok)
      stoplog({" Error - can't read record", i + 1, "of " + name});
  }
}

}  // namespace vespra
