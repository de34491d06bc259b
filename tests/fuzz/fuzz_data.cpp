// SPDX-License-Identifier: MIT
// The data reader and the time-axis check on arbitrary bytes as a data file:
// the scan, the read of the records it counted and the checks either give a
// strictly increasing series whose sizes match the scan, or stop the run
// with a RunStop; nothing else may happen. The first byte picks n50, ofac
// and, when its top bit is set, a small bound on the records.
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "input/checktime.h"
#include "input/datafile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vespra;
  if (size == 0) return 0;
  fuzz::enter_scratch_directory();
  {
    std::ofstream f("fuzz.dat", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  const std::int32_t n50 = 1 + data[0] % 4;
  const float ofac = static_cast<float>(1 << (data[0] / 4 % 4));
  const std::int64_t maxrecords = (data[0] & 0x80) ? 2 + ((data[0] >> 4) & 7) * 4 : kMaxRecords;
  fuzz::Sinks sinks;
  sinks.diag.storage.limit = std::size_t{1} << 24;  // no input may ask for more than this
  try {
    ScanResult scan = scandata(sinks.diag, "fuzz.dat", n50, ofac, 1.0f, maxrecords);
    if (scan.n < 2 || scan.n > maxrecords) std::abort();
    Series s;
    s.t = create<float>(sinks.diag, static_cast<std::size_t>(scan.n));
    s.x = create<float>(sinks.diag, static_cast<std::size_t>(scan.n));
    readseries(scan, s);
    checktime(sinks.diag, s);
    check_values(s, "fuzz.dat");
    if (s.t.size() != s.x.size() || s.t.empty()) std::abort();
    for (std::size_t i = 0; i + 1 < s.t.size(); ++i)
      if (s.t[i + 1] < s.t[i] || s.t[i + 1] == s.t[i]) std::abort();
  } catch (const RunStop&) {
  }
  return 0;
}
