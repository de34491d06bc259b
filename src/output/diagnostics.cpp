// SPDX-License-Identifier: MIT
#include "output/diagnostics.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vespra {

void advise_large_pages(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t large = std::uintptr_t{1} << 21;
  // From 4 MB up, at least one whole aligned 2 MB page lies inside the array wherever it starts.
  if (bytes < 2 * large) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  // Rounds the start up and the end down, so that the advice never reaches memory outside the
  // array. An array from 3 MB to 9 MB gives 4 MB to 8 MB.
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
  throw RunStop(summary, {line});
}

void Diagnostics::warn(const Items& items) {
  const std::string line = freeline(items);
  writefmt(*log, "(A)", {line});
  // For a line of blanks the search gives npos, which substr would reject by throwing; capped at
  // the size, it yields an empty text.
  if (err) writefmt(*err, "(A)", {line.substr(std::min(line.find_first_not_of(' '), line.size()))});
  // A numerical failure (1) already recorded is not overwritten by the milder 2.
  if (errflag == 0) errflag = 2;
}

void allocfail(const Storage& storage, char code) {
  if (code == 'a') {
    std::vector<std::string> lines = formatlines("(1X,A)", {"Error - Insufficient RAM; memory allocation failed!"});
    // A ramsize above 9999 overflows I4 and shows as ****; the exception's summary still carries
    // it in full.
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
