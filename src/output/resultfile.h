// SPDX-License-Identifier: MIT
// The result file: a commented header with the settings and the estimated
// quantities, the column list, the column-title line and one row of numbers
// per frequency.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mutil/tasks.h"
#include "output/atomicfile.h"
#include "output/diagnostics.h"
#include "output/report.h"

namespace vespra {

// Elapsed whole seconds between two clock readings (milliseconds of the day), across midnight.
std::int32_t elapsed_seconds(std::int32_t start, std::int32_t end);

// Rows of the result formatted by one task: about a millisecond of work, so
// that the tasks cost nothing beside it and a long result still spreads over
// every thread.
inline constexpr std::size_t kResultRowsPerTask = 128;

// Every line of the result file of `r`, in order, without line ends (the
// elapsed-time line prints 0 when r.elapsed is unknown). Throws
// std::invalid_argument when the columns differ in length. The
// rows are formatted in blocks as numbered tasks through `tasks` (without
// it one after the other); the lines are the same either way.
std::vector<std::string> result_lines(const Report& r, const TaskRunner& tasks = {});
// The same lines as the file holds them, each followed by its line end, in
// pieces to be written one after the other: the lines above the rows, then
// each block of rows.
std::vector<std::string> result_blocks(const Report& r, const TaskRunner& tasks = {});

// A result holding a value that is not a finite number, refused before
// anything is written.
class NonFiniteResult : public RunStop {
 public:
  using RunStop::RunStop;
};

// The result file of a run, opened from fnout at the start of the run (a
// symlink is followed): its temporary is created at once, so that a name
// that cannot be written stops the run before any work, with the free-format
// log line of " Error - Can't create " followed by the name. write() publishes
// the result whole or not at all (SafeWriter): a failed write stops with
// " Error - Can't write ", the name and the reason, and an earlier result
// survives; a run that stops before it leaves nothing behind.
class ResultFile {
 public:
  explicit ResultFile(const std::string& fnout);

  // Stops instead of writing a result that holds a value that is not a
  // finite number (the picture and any reader would take it for data),
  // naming the first such value. The rows are formatted through `tasks`.
  void write(const Report& r, const TaskRunner& tasks = {});
  // Publishes `lines` (each given its line end) in the same way: the file
  // of another layout, such as an ensemble's.
  void write_lines(const std::vector<std::string>& lines);

  const OutputTarget& target() const { return out_.target(); }
  // The errno of a failed write, 0 while nothing failed.
  int error() const { return out_.error(); }

 private:
  SafeWriter out_;
};

// The JSON report of a run (--report), by the same rules as the result
// file: a symlink followed, its temporary created at the start, the file
// put in place whole or not at all by write().
class ReportFile {
 public:
  explicit ReportFile(const std::string& name);
  void write(const std::string& text);

 private:
  SafeWriter out_;
};

}  // namespace vespra
