// SPDX-License-Identifier: MIT
#include "output/diagnostics.h"

#include "output/resultcolumns.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vespra {

// Turns the conditions of a run into text and passes them on, either as warnings the run survives
// or as exceptions that end it. A warning goes through note, which writes its log_lines to the log
// and its error_line, if there is one, to the error stream, lets keeps_log decide on errflag, and
// then stores it. stoplog and allocfail write nothing themselves: they throw, with the log lines
// inside the exception. The large-page hint for memory blocks stands apart from this.
void advise_large_pages(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t large = std::uintptr_t{1} << 21;
  if (bytes < 2 * large) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  // Rounds the start up and the end down to 2 MiB, so the hint covers only whole large pages
  // inside the block: 4 MiB starting at 3 MiB gives 4 to 6 MiB.
  const std::uintptr_t first = (begin + large - 1) & ~(large - 1), last = (begin + bytes) & ~(large - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

void stoplog(const Items& items) {
  std::string line = freeline(items);
  std::string summary = line;
  while (!summary.empty() && summary.front() == ' ') summary.erase(summary.begin());
  // The summary loses its leading blanks, while the log line keeps them.
  throw RunStop(summary, {line});
}

void Diagnostics::warn(const Items& items) { note({WarningKind::notice, 0, {}, freeline(items)}); }

namespace {

// For an empty or all-blank text the search gives npos, which min turns into the size, so substr
// returns "" instead of throwing.
std::string without_leading_blanks(const std::string& s) { return s.substr(std::min(s.find_first_not_of(' '), s.size())); }

}  // namespace

std::vector<std::string> log_lines(const Warning& w) {
  // A value the warning doesn't carry reads as 0.
  const auto value = [&w](std::size_t k) { return k < w.values.size() ? w.values[k] : 0.0; };
  switch (w.kind) {
    case WarningKind::duplicate_time:
      return formatlines("(1X,A,1X,E12.6,1X,A)",
                         {"Duplicate time at t =", static_cast<float>(value(0)), "...averaging data"});
    case WarningKind::segment_estimate: {
      const char* const why[] = {" Estimation problem: LS function has > 1 minima",
                                 " Estimation problem: a_min =< 0", " Estimation problem: a_min >= 1"};
      const int k = static_cast<int>(value(0));
      // An index outside 0 to 2 falls back to the first text.
      return {freeline({why[k >= 0 && k < 3 ? k : 0]})};
    }
    case WarningKind::rho_clamped:
      // Exactly 0 selects the "< 0" text, and anything else "> 1".
      return {freeline({value(0) == 0.0 ? "Warning: rho estimation: < 0" : "Warning: rho estimation: > 1"})};
    case WarningKind::no_segment_estimate:
      return {freeline({"Warning: no segment gave a persistence-time estimate"}),
              freeline({"         White noise assumed: tau = 0."})};
    case WarningKind::negative_tau:
      return {freeline({"Warning: GETTAU returned tau =", static_cast<float>(value(0))}),
              freeline({"         Negative tau is forced to zero."})};
    case WarningKind::zero_correction: {
      const auto count = static_cast<std::int32_t>(value(0));
      return {freeline({"Warning: correction factor 0 at", count,
                        std::string(count == 1 ? "frequency" : "frequencies") + " (the first f = " +
                            freereal(static_cast<float>(value(1))) + "); " + result_column(colgxxc).label + " is written as 0 there"})};
    }
    case WarningKind::notice:
      return {w.text};
  }
  return {};
}

// An empty result means the warning goes to the log alone.
std::string error_line(const Warning& w) {
  if (w.kind == WarningKind::notice) return without_leading_blanks(w.text);
  if (w.kind == WarningKind::negative_tau)
    return "Warning - the estimated persistence time was negative (tau = " +
           freereal(static_cast<float>(w.values.empty() ? 0.0 : w.values[0])) +
           ") and is set to 0: the red-noise model is white noise, and the false-alarm levels at low "
           "frequencies are not meaningful";
  return {};
}

bool keeps_log(const Warning& w) {
  return w.kind != WarningKind::duplicate_time && w.kind != WarningKind::segment_estimate;
}

// The log must be set, whereas err may be null.
void Diagnostics::note(Warning w) {
  for (const std::string& line : log_lines(w)) writefmt(*log, "(A)", {line});
  if (const std::string e = error_line(w); !e.empty() && err) writefmt(*err, "(A)", {e});
  // Only a zero errflag is changed, so a code set earlier survives.
  if (keeps_log(w) && errflag == 0) errflag = 2;
  // Moved last, because the steps above still read w.
  warnings.push_back(std::move(w));
}

// Never returns: each code ends in a throw, an unknown one in std::invalid_argument.
void allocfail(const Storage& storage, char code) {
  if (code == 'a') {
    std::vector<std::string> lines = formatlines("(1X,A)", {"Error - Insufficient RAM; memory allocation failed!"});
    for (auto& l : formatlines("(9X,A16,1X,I4,1X,A2)", {"Setting requires", storage.ramsize, storage.ramunit}))
      lines.push_back(l);
    throw OutOfMemory("Error - Insufficient RAM; memory allocation failed! Setting requires " +
                      std::to_string(storage.ramsize) + " " + storage.ramunit,
                  lines);
  }
  if (code == 'd') {
    throw RunStop("Error - memory deallocation failed!", formatlines("(1X,A)", {"Error - memory deallocation failed!"}));
  }
  throw std::invalid_argument(std::string("allocfail: unknown code '") + code + "'");
}

}  // namespace vespra
