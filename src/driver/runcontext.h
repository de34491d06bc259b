// The run context: everything one run shares (configuration, series, error
// state, output sinks, clock and seed sources), passed explicitly so that a
// whole run can execute inside a test with captured output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/linewriter.h"

namespace vespra {

// The nine settings of group cfg, with their values before reading.
struct Config {
  std::string fnin;            // input data file (used whole, trailing blanks trimmed)
  std::string fnout;           // result file
  std::int32_t nsim = 0;       // number of AR(1) surrogates
  float ofac = 0.0f;           // oversampling factor
  float hifac = 1.0f;          // highest frequency / mean Nyquist frequency
  std::int32_t n50 = 0;        // number of 50 %-overlapping segments
  std::int32_t iwin = 0;       // spectral window 0..4
  bool mctest = false;         // keep surrogate spectra, Monte-Carlo levels
  float rhopre = -99.0f;       // prescribed lag-1 autocorrelation; < 0: estimate tau
};

// The series: times t (strictly increasing after the time-axis check) and
// values x; N is t.size().
struct Series {
  std::vector<float> t;
  std::vector<float> x;
  std::int32_t n() const { return static_cast<std::int32_t>(t.size()); }
};

// A stop of the run. The catcher (the program entry) writes `loglines` to the
// log and `consolelines` to standard output, repeats what() as one line on
// standard error, keeps the log and exits non-zero. Lines that a routine has
// already written before it stops are not repeated here.
class RunStop : public std::runtime_error {
 public:
  RunStop(std::string summary, std::vector<std::string> loglines = {},
          std::vector<std::string> consolelines = {})
      : std::runtime_error(std::move(summary)),
        loglines_(std::move(loglines)),
        consolelines_(std::move(consolelines)) {}
  const std::vector<std::string>& loglines() const { return loglines_; }
  const std::vector<std::string>& consolelines() const { return consolelines_; }

 private:
  std::vector<std::string> loglines_;
  std::vector<std::string> consolelines_;
};

// A fatal stop whose diagnostic is one free-format log line; standard error
// gets the same text without the free-format leading blank.
[[noreturn]] void stoplog(const Items& items);

struct RunContext {
  Config cfg;
  Series series;
  std::int32_t errflag = 0;  // 0 fine, 1 a numerical step failed, 2 a value was forced

  std::ostream* console = nullptr;  // standard output
  std::ostream* log = nullptr;      // "vespra.log"
  std::ostream* err = nullptr;      // standard error: notices that are not the program's output

  // Clock-derived seed in 1 .. 2^31 - 2; injectable so that tests are deterministic.
  std::function<std::int32_t()> seedsource;
  // Milliseconds of the local time of day, 0 .. 86399999.
  std::function<std::int32_t()> clockms;

  // Memory estimate, computed once after the first scan.
  std::int32_t ramsize = 0;
  std::string ramunit = "kB";

  // Largest single storage request in bytes; lowered by tests to make a
  // creation fail.
  std::size_t alloclimit = std::numeric_limits<std::size_t>::max();

  void logfree(const Items& items) const { writefree(*log, items); }
  void logfmt(std::string_view format, const Items& items) const { writefmt(*log, format, items); }
  void out(const Items& items) const { writefree(*console, items); }
  void outfmt(std::string_view format, const Items& items) const { writefmt(*console, format, items); }
};

// Report a failed creation ('a') or release ('d') of storage and stop the
// run; any other code returns at once.
void allocfail(const RunContext& ctx, char code);

// Create an array of n elements, ending the run through allocfail on failure.
template <class T>
std::vector<T> create(const RunContext& ctx, std::size_t n, T value = T()) {
  try {
    if (n > ctx.alloclimit / sizeof(T)) throw std::bad_alloc();
    return std::vector<T>(n, value);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  allocfail(ctx, 'a');
  throw std::logic_error("unreachable");
}

// Release an array (the release itself cannot fail in C++).
template <class T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

}  // namespace vespra
