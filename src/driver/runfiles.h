// SPDX-License-Identifier: MIT
// The files every run keeps in the current directory, and the lock that
// gives one run at a time the use of them.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "output/diagnostics.h"

namespace vespra {

inline constexpr const char* kLogName = "vespra.log";
inline constexpr const char* kLockName = ".vespra.lock";

// Removes the temporaries a killed run left in `dir` of the files of base
// names `names` (see remove_stale_temporaries) and says on `err` how many,
// when there were any.
void remove_stale_temporaries_in(const std::string& dir, std::span<const std::string> names, std::ostream& err);

// A stop whose diagnostic goes to standard error only: no log is put in
// place, so that a run that never began leaves no file behind.
class UnloggedStop : public RunStop {
 public:
  using RunStop::RunStop;
};

// A stop because an input of the run is the log file itself: the log of
// this run is then not put in place, so the input survives; the diagnostic
// goes to standard error only.
class InputIsLogStop : public UnloggedStop {
 public:
  using UnloggedStop::UnloggedStop;
};

// Stops the run because an input is one of the files the run writes: the
// log line is `items` in free format, the summary that line without its
// leading blanks; an InputIsLogStop when that file is the log.
[[noreturn]] void stop_on_run_file(const Items& items, bool is_log);

// An advisory lock (flock) on the current directory itself, held for the
// life of the object and released by the kernel when the process ends in any
// way: nothing is created for it, so nothing is left behind, and no file of
// any name can block or break it. Where the file system refuses a lock on a
// directory (NFS), the lock is taken on the file .vespra.lock instead, which
// then stays. A run that finds the lock held says so once on `err` and waits.
class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Empty text when the lock is held, else why it could not be taken.
  std::string acquire(std::ostream& err);

 private:
  int fd_ = -1;
};

}  // namespace vespra
