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

constexpr std::int32_t kDayMs = 86400000;

// The build passes the project's version.
constexpr const char* kProgram = "VESPRA " VESPRA_VERSION;

}  // namespace

std::int32_t elapsed_seconds(std::int32_t start, std::int32_t end) {
  if (end >= start) return (end - start) / 1000;
  return (kDayMs - start + end) / 1000;  // the clock wrapped at midnight
}

namespace {

// The value of column `number` at frequency index j.
float column_value(const ResultData& r, int number, std::size_t j) {
  const ResultColumns& c = r.columns;
  switch (number) {
    case colfreq: return c.freq[j];
    case colgxx: return c.gxx[j];
    case colgxxc: return c.gxxc[j];
    case colgredth: return c.gredth[j];
    case colgredavg: return c.grravg[j];
    case colcorr: return c.corr[j];
    case colchi80: return r.chi.fac80 * c.gredth[j];
    case colchi90: return r.chi.fac90 * c.gredth[j];
    case colchi95: return r.chi.fac95 * c.gredth[j];
    case colchi99: return r.chi.fac99 * c.gredth[j];
    case colmc80: return c.ci80[j];
    case colmc90: return c.ci90[j];
    case colmc95: return c.ci95[j];
    case colmc99: return c.ci99[j];
    default: throw std::invalid_argument("no result column " + std::to_string(number));
  }
}

// The title line's layout: each label after its blanks.
std::string title_format(std::span<const ResultColumn> cols) {
  // Appended piece by piece: a chain of concatenations draws a false
  // -Wrestrict from GCC 12.
  std::string f = "(A";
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
std::vector<std::string> head_lines(const ResultData& r) {
  const ResultColumns& c = r.columns;
  const std::size_t nout = c.freq.size();
  for (const auto& a : {c.gxx, c.gxxc, c.gredth, c.grravg, c.corr})
    if (a.size() != nout) throw std::invalid_argument("result arrays differ in length");
  if (r.cfg.mctest)
    for (const auto& a : {c.ci80, c.ci90, c.ci95, c.ci99})
      if (a.size() != nout) throw std::invalid_argument("Monte-Carlo level arrays differ in length");

  std::vector<std::string> lines;
  const auto add = [&lines](const Items& items) { lines.push_back(freeline(items)); };

  add({"# ", kProgram});
  add({"#"});
  add({"# Input:"});
  add({"# ------"});
  add({"# File = ", trim_trailing_blanks(r.cfg.fnin)});
  add({"# OFAC = ", r.cfg.ofac});
  add({"# HIFAC = ", r.cfg.hifac});
  add({"# n50 = ", r.cfg.n50});
  add({"# Iwin = ", r.cfg.iwin});
  add({"# Nsim = ", r.cfg.nsim});
  // Only a run of the non-uniform FFT mode says so; the exact path's
  // header is as it always was.
  if (r.cfg.tol > 0.0f) add({"# Non-uniform FFT mode, tol = ", r.cfg.tol});
  add({"#"});
  add({"# Initial values:"});
  add({"# ---------------"});
  add({"# idum = ", r.idum});
  add({"# Data variance (from data spectrum) = ", r.varx});
  add({"# Avg. dt = ", r.avgdt});
  add({"#"});
  add({"# Results:"});
  add({"# --------"});
  if (r.cfg.rhopre < 0.0f)
    add({"# Avg. autocorr. coeff., rho = ", r.rho});
  else  // zero or positive, and also NaN: a prescribed value
    add({"# PRESCRIBED avg. autocorr. coeff., rho = ", r.cfg.rhopre});
  add({"# Avg. tau = ", r.tau});
  add({"# Degrees of freedom = ", r.chi.dof});
  add({"# 6-dB Bandwidth = ", r.bandwidth});
  add({"# Critical false-alarm level (Varnelt, 1990) = ", 100.0f * (1.0f - r.crit.alphacrit)});
  add({"#    ==> corresponding scaling factor for red noise = ", r.crit.faccrit});
  add({"#"});
  add({"# Equality of theoretical and data spectrum: Runs test"});
  add({"# ---------------------------------------------------"});
  if (r.cfg.iwin == 0 && r.cfg.ofac == 1.0f && r.cfg.n50 == 1) {
    add({"# 5-% acceptance region: rcritlo = ", r.runs.rcritlo});
    add({"#                        rcrithi = ", r.runs.rcrithi});
    add({"# r_test = ", r.runs.rtest});
  } else {
    if (r.cfg.iwin != 0) add({"# Test requires IWin = 0"});
    if (r.cfg.ofac != 1.0f) add({"# Test requires OFAC = 1.0"});
    if (r.cfg.n50 != 1) add({"# Test requires N50 = 1"});
  }
  add({"#"});
  add({"# Elapsed time [s] = ", r.telapsed});
  add({"#"});
  add({"# Data Columns:"});
  add({"# -------------"});
  const std::span<const ResultColumn> cols = result_columns(r.cfg.mctest);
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
std::vector<Block> row_blocks(const ResultData& r, const TaskRunner& tasks, Add add) {
  const std::span<const ResultColumn> cols = result_columns(r.cfg.mctest);
  const std::string rowformat = row_format(cols.size());
  const std::size_t nout = r.columns.freq.size();
  const std::size_t per = kResultRowsPerTask;
  std::vector<Block> blocks((nout + per - 1) / per);
  run_tasks(tasks, blocks.size(), [&](std::size_t b) {
    Items row;
    for (std::size_t j = b * per; j < std::min(nout, (b + 1) * per); ++j) {
      row.clear();
      for (const ResultColumn& col : cols) row.emplace_back(column_value(r, col.number, j));
      for (std::string& l : formatlines(rowformat, row)) add(blocks[b], std::move(l));
    }
  });
  return blocks;
}

}  // namespace

std::vector<std::string> result_lines(const ResultData& r, const TaskRunner& tasks) {
  std::vector<std::string> lines = head_lines(r);
  for (std::vector<std::string>& block : row_blocks<std::vector<std::string>>(
           r, tasks, [](std::vector<std::string>& b, std::string&& l) { b.push_back(std::move(l)); }))
    for (std::string& l : block) lines.push_back(std::move(l));
  return lines;
}

std::vector<std::string> result_blocks(const ResultData& r, const TaskRunner& tasks) {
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
std::string first_nonfinite(const ResultData& r) {
  const std::pair<const char*, float> header[] = {
      {"the data variance", r.varx},     {"Avg. dt", r.avgdt},          {"rho", r.rho},
      {"Avg. tau", r.tau},               {"the bandwidth", r.bandwidth}, {"the degrees of freedom", r.chi.dof},
      {"the critical level", r.crit.alphacrit}, {"its scaling factor", r.crit.faccrit}};
  for (const auto& [what, v] : header)
    if (!std::isfinite(v)) return what;
  const ResultColumns& c = r.columns;
  for (std::size_t j = 0; j < c.freq.size(); ++j)
    for (const ResultColumn& col : result_columns(r.cfg.mctest))
      if (!std::isfinite(column_value(r, col.number, j)))
        return std::string(col.label) + " at f = " + freereal(c.freq[j]);
  return {};
}

}  // namespace

namespace {

OutputTarget resolved(const std::string& name) {
  OutputTarget target;
  if (!resolve_output(name, true, target).empty()) stoplog({" Error - Can't create ", name});
  return target;
}

}  // namespace

ResultFile::ResultFile(const std::string& fnout) : out_(resolved(fnout)) {
  if (!out_.ok()) stoplog({" Error - Can't create ", out_.target().name});
}

void ResultFile::write(const ResultData& r, const TaskRunner& tasks) {
  const std::vector<std::string> pieces = result_blocks(r, tasks);
  const std::string& name = out_.target().name;
  const std::string bad = first_nonfinite(r);
  if (!bad.empty())
    stoplog({" Error - the result holds a value that is not a finite number (" + bad + "); " + name +
             " was not written"});
  out_.write_pieces(pieces);
  if (!out_.commit()) stoplog({" Error - Can't write " + name + ": " + out_.reason()});
}

}  // namespace vespra
