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

// The lock that gives one run at a time the use of the current directory,
// held for the life of the object and released by the kernel when the
// process ends in any way. It is made of byte-range locks (open file
// description locks, fcntl) on the directory itself, far beyond any offset
// a program would lock, so that nothing is created for it, nothing is left
// behind, no file of any name can block or break it, and a user's own lock
// on the directory (flock(1), which takes flock(2) locks) is another lock
// that does not hold up the run. A directory opens read-only, and shared
// locks never conflict: they serve as flags that every run can see, and the
// runs take turns by Lamport's bakery over them, in the order they came.
// Where the file system refuses a lock on a directory (NFS) or the directory
// cannot be opened for reading, the lock is a flock on the file .vespra.lock
// instead, which then stays. A run that finds the lock held says so once on
// `err` and waits; so does one that finds a lock of another program over the
// runs' ranges, which hides whether a run holds the lock.
class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Empty text when the lock is held, else why it could not be taken.
  std::string acquire(std::ostream& err);

 private:
  // The bakery on the directory `fd_`: 1 when held, 0 when the file system
  // refuses such locks, -1 on an error (errno).
  int take_turn(std::ostream& err);
  // Says once why the run waits: another run, or a lock of another program
  // that covers the runs' ranges and so hides them.
  void say_waiting(std::ostream& err, bool foreign);

  int fd_ = -1;
  bool said_ = false, said_foreign_ = false;
};

}  // namespace vespra
