// SPDX-License-Identifier: MIT
// What a routine below the driver needs to report: the log, console and
// error streams, the run's error state, the stop it may raise and the
// storage accounting of its creations. The driver owns one and passes it
// down; nothing here knows the rest of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "output/linewriter.h"

namespace vespra {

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

// A stop because storage could not be created (allocfail 'a').
class OutOfMemory : public RunStop {
 public:
  using RunStop::RunStop;
};

// A fatal stop whose diagnostic is one free-format log line; standard error
// gets the same text without the free-format leading blank.
[[noreturn]] void stoplog(const Items& items);

// The storage estimate that a failed creation repeats, and the largest single
// request in bytes (lowered by tests to make a creation fail).
struct Storage {
  std::int32_t ramsize = 0;
  std::string ramunit = "kB";
  std::size_t limit = std::numeric_limits<std::size_t>::max();
};

// A warning of the analysis, as structured data: the log, standard error
// and the Python module each format it from its kind and values.
enum class WarningKind {
  duplicate_time,       // values {t}: data at one time averaged
  segment_estimate,     // values {reason}: a segment gave no persistence-time estimate
  rho_clamped,          // values {0 below 0, 1 above 1}: a segment's lag-1 estimate replaced
  no_segment_estimate,  // no segment gave an estimate: white noise assumed
  negative_tau,         // values {tau}: the estimated persistence time forced to 0
  zero_correction,      // values {count, first f}: correction factors of 0
  notice,               // a note of the data reader, in `text`
};

// Why a segment gave no estimate (values[0] of segment_estimate).
enum SegmentProblem : int { two_minima = 0, amin_low = 1, amin_high = 2 };

struct Warning {
  Warning(WarningKind k, std::int32_t seg = 0, std::vector<double> v = {}, std::string t = {})
      : kind(k), segment(seg), values(std::move(v)), text(std::move(t)) {}
  WarningKind kind;
  std::int32_t segment;        // 1-based segment of the persistence-time estimate; 0 for none
  std::vector<double> values;
  std::string text;            // a notice's line
};

// The lines the log holds for w, as the program writes them.
std::vector<std::string> log_lines(const Warning& w);
// The line standard error gets for w; empty when it gets none.
std::string error_line(const Warning& w);
// Whether w keeps the log: a value was forced or the data were noted. The
// others (an averaged duplicate, a segment without estimate) only go with
// a log kept for something else.
bool keeps_log(const Warning& w);

struct Diagnostics {
  std::ostream* log = nullptr;      // "vespra.log"
  std::ostream* console = nullptr;  // standard output
  std::ostream* err = nullptr;      // standard error: notices that are not the program's output
  std::int32_t errflag = 0;         // 0 fine, 1 a numerical step failed, 2 a value was forced
  Storage storage;
  std::vector<Warning> warnings;    // every warning noted, in order

  // Notes a warning: its lines go to the log and standard error, and one
  // that keeps the log sets errflag to 2.
  void note(Warning w);

  void logfree(const Items& items) const { writefree(*log, items); }
  // Something the user must learn of although the run goes on: the
  // free-format line goes to the log, which is then kept, and to standard
  // error without its leading blanks, as a stop's line does (a notice).
  void warn(const Items& items);
  void logfmt(std::string_view format, const Items& items) const { writefmt(*log, format, items); }
  void out(const Items& items) const { writefree(*console, items); }
  void outfmt(std::string_view format, const Items& items) const { writefmt(*console, format, items); }
};

// Reports a failed creation ('a', OutOfMemory) or release ('d') of storage
// and stops the run. Both codes stop; any other code is a programming error
// (std::invalid_argument), so that the routine never returns.
[[noreturn]] void allocfail(const Storage& storage, char code);

// An array of n elements made from args, ending the run through allocfail
// on failure.
template <class V, class... Args>
V create_array(const Storage& storage, std::size_t n, const Args&... args) {
  try {
    if (n > storage.limit / sizeof(typename V::value_type)) throw std::bad_alloc();
    return V(n, args...);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  allocfail(storage, 'a');
}

// Creates an array of n elements, ending the run through allocfail on failure.
template <class T>
std::vector<T> create(const Storage& storage, std::size_t n, T value = T()) {
  return create_array<std::vector<T>>(storage, n, value);
}

template <class T>
std::vector<T> create(const Diagnostics& diag, std::size_t n, T value = T()) {
  return create<T>(diag.storage, n, value);
}

// Asks the system to back the whole 2 MB pages inside a large array with
// large pages: far fewer page faults when it is first touched, fewer to
// free when it goes, and fewer address translations in the passes over it.
// Only a hint; nothing else depends on it.
void advise_large_pages(void* p, std::size_t bytes);

// An allocator that leaves the elements uninitialised, for large work arrays
// that tasks write whole before anything reads them: the threads that fill
// them then touch their pages first, instead of one thread zeroing them all.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
  T* allocate(std::size_t n) {
    T* p = std::allocator<T>::allocate(n);
    advise_large_pages(p, n * sizeof(T));
    return p;
  }
  template <class U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() = default;
  template <class U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
template <class T>
using Unfilled = std::vector<T, UnfilledAllocator<T>>;

// Creates an uninitialised work array of n elements, ending the run through
// allocfail on failure.
template <class T>
Unfilled<T> create_unfilled(const Storage& storage, std::size_t n) {
  static_assert(std::is_trivially_default_constructible_v<T>);
  return create_array<Unfilled<T>>(storage, n);
}

// Releases an array (the release itself cannot fail in C++).
template <class T, class A>
void release(std::vector<T, A>& v) {
  std::vector<T, A>().swap(v);
}

}  // namespace vespra
