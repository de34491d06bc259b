#include "input/datafile.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "input/records.h"

namespace vespra {

namespace {

std::string trimright(const std::string& s) {
  const auto end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::int32_t clamp32(std::int64_t v) {
  return v > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                       : static_cast<std::int32_t>(v);
}

// Opens the data file and passes over its leading comment lines.
std::ifstream opendata(const std::string& name) {
  std::ifstream in;
  std::error_code ec;
  if (!name.empty() && !std::filesystem::is_directory(name, ec)) in.open(name);
  if (!in.is_open() || !in) stoplog({" Error - Can't open " + name});
  return in;
}

}  // namespace

ScanResult scandata(RunContext& ctx, const std::string& fnin) {
  const std::string name = trimright(fnin);
  std::ifstream in = opendata(name);
  RecordReader reader(in);
  if (!reader.skipcomments()) stoplog({" Error - no data in " + name + ": the file is empty or holds only comments"});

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
  if (status == RecordReader::Status::bad && ctx.err) {
    const std::int64_t line = reader.failline();
    const std::int64_t rest = reader.countrest();
    writefree(*ctx.err, {"Note - the data of " + name + " end at line", clamp32(line),
                         "(not a record of two numbers);", clamp32(rest),
                         "non-comment lines after it were not read"});
  }
  in.close();

  if (count < 2) stoplog({" Error - fewer than two data records in " + name + ": N =", clamp32(count)});
  r.n = clamp32(count);
  const Config& cfg = ctx.cfg;
  r.grid = freqgrid(r.n, r.t1, r.tn, cfg.n50, cfg.ofac, cfg.hifac);
  r.npseg = r.grid.npseg;
  r.nout = r.grid.nfreq;
  if (r.npseg < 2)
    stoplog({" Error - segments of " + name + " are too short: npseg =", r.npseg, "with N =", r.n, "and n50 =",
             cfg.n50});

  ctx.out({"   N =", r.n});
  ctx.out({"t(1) = ", r.t1});
  ctx.out({"t(N) = ", r.tn});
  ctx.out({"<dt> = ", r.grid.dtavg});
  ctx.out({"Nout =", r.nout});
  ctx.outfmt("(A)", {""});
  return r;
}

void readseries([[maybe_unused]] RunContext& ctx, const std::string& fnin, std::int32_t n, Series& s) {
  if (n < 0 || s.t.size() < static_cast<std::size_t>(n) || s.x.size() < static_cast<std::size_t>(n))
    throw std::invalid_argument("readseries: the series arrays are shorter than n");
  const std::string name = trimright(fnin);
  std::ifstream in = opendata(name);
  RecordReader reader(in);
  const bool hasdata = reader.skipcomments();
  for (std::int32_t i = 0; i < n; ++i) {
    // The scan counted these records; a file changed since then ends the run.
    if (!hasdata || reader.read(s.t[static_cast<std::size_t>(i)], s.x[static_cast<std::size_t>(i)]) !=
                        RecordReader::Status::ok)
      stoplog({" Error - can't read record", i + 1, "of " + name});
  }
}

}  // namespace vespra
