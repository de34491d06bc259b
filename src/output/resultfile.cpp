// SPDX-License-Identifier: MIT
#include "output/resultfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <stdexcept>
#include <utility>

#include "mutil/text.h"
#include "output/atomicfile.h"
#include "output/diagnostics.h"
#include "output/linewriter.h"
#include "output/resultcolumns.h"

namespace vespra {

namespace {

// Turns a finished ResultData into the text of the result file and puts it in place. The lines
// above the rows are laid out first, then the rows are formatted in blocks by separate tasks, and
// both are joined in order, either as single lines or as larger pieces ready to write. The title
// line, column list, rows and finite check take their columns from result_columns(mctest), so they
// agree on which columns exist. ResultFile takes its output name when constructed; write() builds
// all the text and checks the values before anything goes to the writer.
constexpr std::int32_t kDayMs = 86400000;

// The build passes the project's version.
constexpr const char* kProgram = "VESPRA " VESPRA_VERSION;

}  // namespace

std::int32_t elapsed_seconds(std::int32_t start, std::int32_t end) {
  if (end >= start) return (end - start) / 1000;
  // With start = 86399000 and end = 1500 this gives (1000 + 1500) / 1000 = 2 seconds. Only one
  // midnight can be seen, so whole days drop out of a longer run.
  return (kDayMs - start + end) / 1000;  // the clock wrapped at midnight
}

namespace {

// The title line's layout: each label after its blanks.
std::string title_format(std::span<const ResultColumn> cols) {
  // Appended piece by piece: a chain of concatenations draws a false
  // -Wrestrict from GCC 12.
  std::string f = "(A";
  // The first label stands at the line's start, so its gap is not used. Gaps of 11 and 9 for the
  // next two columns give "(A,11X,A,9X,A", with one A for each title item.
  for (const ResultColumn& c : cols.subspan(1)) {
    f += ',';
    f += std::to_string(c.gap);
    f += "X,A";
  }
  f += ')';
  return f;
}

// A row: every number in E12.6 behind two blanks, the first behind one.
std::string row_format(std::size_t ncols) { return "(1X,E12.6," + std::to_string(ncols - 1) + "(2X,E12.6))"; }

// The lines above the rows: the header, the column list and the title line.
std::vector<std::string> head_lines(const Report& r) {
  const std::size_t nout = r.rows();
  const std::size_t ncol = static_cast<std::size_t>(r.ncol());
  if (!r.printed.empty()) {
    if (r.printed.size() != ncol) throw std::invalid_argument("result columns missing");
    for (const auto& a : r.printed)
      if (a.size() != nout) throw std::invalid_argument("result arrays differ in length");
  } else {
    if (r.single.size() < ncol) throw std::invalid_argument("result columns missing");
    for (std::size_t k = 0; k < ncol; ++k) {
      const bool formed = k + 1 >= colchi80 && k + 1 <= colchi99;
      if (!formed && r.single[k].size() != nout)
        throw std::invalid_argument(k + 1 >= colmc80 ? "Monte-Carlo level arrays differ in length"
                                                     : "result arrays differ in length");
    }
  }

  std::vector<std::string> lines;
  const auto add = [&lines](const Items& items) { lines.push_back(freeline(items)); };
  const auto key = [](HeaderKey k) { return std::string(header_entry(k).text); };
  const auto real = [](double v) { return static_cast<float>(v); };
  const Settings& st = r.settings;

  add({"# ", kProgram});
  add({"#"});
  add({"# Input:"});
  add({"# ------"});
  add({key(HeaderKey::file), trim_trailing_blanks(r.file)});
  add({key(HeaderKey::ofac), st.ofac});
  add({key(HeaderKey::hifac), st.hifac});
  add({key(HeaderKey::n50), st.n50});
  add({key(HeaderKey::iwin), st.iwin});
  add({key(HeaderKey::nsim), st.nsim});
  // Only a run of the non-uniform FFT mode says so; the exact path's
  // header is as it always was.
  if (st.tol > 0.0f) add({key(HeaderKey::tol), st.tol});
  add({"#"});
  add({"# Initial values:"});
  add({"# ---------------"});
  add({key(HeaderKey::idum), r.idum});
  add({key(HeaderKey::variance), real(r.varx)});
  add({key(HeaderKey::avgdt), real(r.avgdt)});
  add({"#"});
  add({"# Results:"});
  add({"# --------"});
  if (!r.prescribed())
    add({key(HeaderKey::rho), real(r.rho)});
  else  // zero or positive, and also NaN: a prescribed value
    add({key(HeaderKey::rhopre), st.rhopre});
  add({key(HeaderKey::tau), real(r.tau)});
  add({key(HeaderKey::dof), real(r.dof)});
  add({key(HeaderKey::bandwidth), real(r.bandwidth)});
  add({key(HeaderKey::critical), real(r.critpercent)});
  add({key(HeaderKey::factor), real(r.faccrit)});
  add({"#"});
  add({"# Equality of theoretical and data spectrum: Runs test"});
  add({"# ---------------------------------------------------"});
  if (r.runsvalid) {
    add({key(HeaderKey::rcritlo), r.runs.rcritlo});
    add({key(HeaderKey::rcrithi), r.runs.rcrithi});
    add({key(HeaderKey::rtest), r.runs.rtest});
  } else {
    for (const std::string& need : runs_test_requirements(st)) add({"# Test requires " + need});
  }
  add({"#"});
  add({key(HeaderKey::elapsed), r.elapsed.value_or(0)});
  add({"#"});
  add({"# Data Columns:"});
  add({"# -------------"});
  const std::span<const ResultColumn> cols = result_columns(r.settings.mctest);
  for (const ResultColumn& col : cols) {
    char number[8];
    std::snprintf(number, sizeof number, "%2d", col.number);
    add({std::string("# ") + number + ": " + col.label + " = " + col.meaning});
  }
  add({"#"});

  Items title;
  for (const ResultColumn& col : cols) title.emplace_back(col.number == colfreq ? std::string("#  ") + col.label : col.label);
  for (std::string& l : formatlines(title_format(cols), title)) lines.push_back(std::move(l));

  return lines;
}

// The rows in blocks of kResultRowsPerTask, each formatted by a task of its own
// through the line writer and kept in its own Block by add(block, line).
template <class Block, class Add>
std::vector<Block> row_blocks(const Report& r, const TaskRunner& tasks, Add add) {
  const std::span<const ResultColumn> cols = result_columns(r.settings.mctest);
  const std::string rowformat = row_format(cols.size());
  const std::size_t nout = r.rows();
  const std::size_t per = kResultRowsPerTask;
  std::vector<Block> blocks((nout + per - 1) / per);
  run_tasks(tasks, blocks.size(), [&](std::size_t b) {
    Items row;
    for (std::size_t j = b * per; j < std::min(nout, (b + 1) * per); ++j) {
      row.clear();
      for (const ResultColumn& col : cols) row.emplace_back(r.value(col.number, j));
      for (std::string& l : formatlines(rowformat, row)) add(blocks[b], std::move(l));
    }
  });
  return blocks;
}

}  // namespace

std::vector<std::string> result_lines(const Report& r, const TaskRunner& tasks) {
  std::vector<std::string> lines = head_lines(r);
  for (std::vector<std::string>& block : row_blocks<std::vector<std::string>>(
           r, tasks, [](std::vector<std::string>& b, std::string&& l) { b.push_back(std::move(l)); }))
    for (std::string& l : block) lines.push_back(std::move(l));
  return lines;
}

std::vector<std::string> result_blocks(const Report& r, const TaskRunner& tasks) {
  std::vector<std::string> pieces(1);
  for (const std::string& l : head_lines(r)) {
    pieces[0] += l;
    pieces[0] += '\n';
  }
  std::vector<std::string> blocks = row_blocks<std::string>(r, tasks, [](std::string& b, std::string&& l) {
    // Every row is as long as the first: sized once, the block holds no
    // slack of growing while the file is written.
    if (b.empty()) b.reserve((l.size() + 1) * kResultRowsPerTask);
    b += l;
    b += '\n';
  });
  pieces.insert(pieces.end(), std::make_move_iterator(blocks.begin()), std::make_move_iterator(blocks.end()));
  return pieces;
}

namespace {

// The first printed value that is not a finite number, as "what at f = ...";
// empty when every value is finite.
std::string first_nonfinite(const Report& r) {
  const std::pair<const char*, double> header[] = {
      {"the data variance", r.varx},     {"Avg. dt", r.avgdt},          {"rho", r.rho},
      {"Avg. tau", r.tau},               {"the bandwidth", r.bandwidth}, {"the degrees of freedom", r.dof},
      {"the critical level", r.critpercent}, {"its scaling factor", r.faccrit}};
  for (const auto& [what, v] : header)
    if (!std::isfinite(v)) return what;
  for (std::size_t j = 0; j < r.rows(); ++j)
    for (const ResultColumn& col : result_columns(r.settings.mctest))
      if (!std::isfinite(r.value(col.number, j)))
        return std::string(col.label) + " at f = " + freereal(r.value(colfreq, j));
  return {};
}

}  // namespace

namespace {

// A function of its own so that the name is resolved before out_ is constructed from it. A
// non-empty answer from resolve_output means failure.
OutputTarget resolved(const std::string& name) {
  OutputTarget target;
  if (!resolve_output(name, true, target).empty()) stoplog({" Error - Can't create ", name});
  return target;
}

}  // namespace

ResultFile::ResultFile(const std::string& fnout) : out_(resolved(fnout)) {
  if (!out_.ok()) stoplog({" Error - Can't create ", out_.target().name});
}

ReportFile::ReportFile(const std::string& name) : out_(resolved(name)) {
  if (!out_.ok()) stoplog({" Error - Can't create ", out_.target().name});
}

void ReportFile::write(const std::string& text) {
  out_.write(text);
  if (!out_.commit()) stoplog({" Error - Can't write " + out_.target().name + ": " + out_.reason()});
}

void ResultFile::write(const Report& r, const TaskRunner& tasks) {
  const std::vector<std::string> pieces = result_blocks(r, tasks);
  const std::string& name = out_.target().name;
  const std::string bad = first_nonfinite(r);
  if (!bad.empty()) {
    const std::string line = freeline({" Error - the result holds a value that is not a finite number (" + bad +
                                       "); " + name + " was not written"});
    throw NonFiniteResult(line.substr(line.find_first_not_of(' ')), {line});
  }
  out_.write_pieces(pieces);
  if (!out_.commit(SafeWriter::Publish::outcome)) stoplog({" Error - Can't write " + name + ": " + out_.reason()});
}

void ResultFile::write_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) out_.write_line(line);
  if (!out_.commit(SafeWriter::Publish::outcome))
    stoplog({" Error - Can't write " + out_.target().name + ": " + out_.reason()});
}

}  // namespace vespra
