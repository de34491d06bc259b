#include "output/resultfile.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "mutil/text.h"
#include "output/atomicfile.h"
#include "output/diagnostics.h"
#include "output/linewriter.h"

namespace vespra {

namespace {

constexpr std::int32_t kDayMs = 86400000;

// The build passes the project's version.
constexpr const char* kProgram = "VESPRA " VESPRA_VERSION;

// Title labels, each followed by the blanks that put the next label in its
// column; the last Chi2 label gets its blanks only when MC labels follow.
constexpr const char* kTitleChi2 = "(A,11X,A,9X,A,6X,A,8X,A,7X,A,7X,A,6X,A,6X,A,6X,A)";
constexpr const char* kTitleMc = "(A,11X,A,9X,A,6X,A,8X,A,7X,A,7X,A,6X,A,6X,A,6X,A,7X,A,8X,A,8X,A,8X,A)";
constexpr const char* kRowChi2 = "(1X,E12.6,9(2X,E12.6))";
constexpr const char* kRowMc = "(1X,E12.6,13(2X,E12.6))";

}  // namespace

std::int32_t elapsed_seconds(std::int32_t start, std::int32_t end) {
  if (end >= start) return (end - start) / 1000;
  return (kDayMs - start + end) / 1000;  // the clock wrapped at midnight
}

std::vector<std::string> result_lines(const ResultData& r) {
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
  add({"#  1: Freq = frequency"});
  add({"#  2: Gxx = spectrum of input data"});
  add({"#  3: Gxx_corr = bias-corrected spectrum of input data"});
  add({"#  4: Gred_th = theoretical AR(1) spectrum"});
  add({"#  5: <Gred> = average spectrum of Nsim AR(1) time series (uncorrected)"});
  add({"#  6: CorrFac = Gxx / Gxx_corr"});
  add({"#  7: 80%-Chi2 = 80-% false-alarm level (Chi^2)"});
  add({"#  8: 90%-Chi2 = 90-% false-alarm level (Chi^2)"});
  add({"#  9: 95%-Chi2 = 95-% false-alarm level (Chi^2)"});
  add({"# 10: 99%-Chi2 = 99-% false-alarm level (Chi^2)"});
  if (r.cfg.mctest) {
    add({"# 11: 80%-MC = 80-% false-alarm level (MC)"});
    add({"# 12: 90%-MC = 90-% false-alarm level (MC)"});
    add({"# 13: 95%-MC = 95-% false-alarm level (MC)"});
    add({"# 14: 99%-MC = 99-% false-alarm level (MC)"});
  }
  add({"#"});

  Items title{"#  Freq", "Gxx", "Gxx_corr", "Gred_th", "<Gred>", "CorrFac",
              "80%-Chi2", "90%-Chi2", "95%-Chi2", "99%-Chi2"};
  if (r.cfg.mctest)
    for (const char* label : {"80%-MC", "90%-MC", "95%-MC", "99%-MC"}) title.emplace_back(label);
  for (std::string& l : formatlines(r.cfg.mctest ? kTitleMc : kTitleChi2, title)) lines.push_back(std::move(l));

  for (std::size_t j = 0; j < nout; ++j) {
    const float g = c.gredth[j];
    Items row{c.freq[j], c.gxx[j], c.gxxc[j], g, c.grravg[j], c.corr[j],
              r.chi.fac80 * g, r.chi.fac90 * g, r.chi.fac95 * g, r.chi.fac99 * g};
    if (r.cfg.mctest)
      for (const float v : {c.ci80[j], c.ci90[j], c.ci95[j], c.ci99[j]}) row.emplace_back(v);
    for (std::string& l : formatlines(r.cfg.mctest ? kRowMc : kRowChi2, row)) lines.push_back(std::move(l));
  }
  return lines;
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
  const float fac[] = {r.chi.fac80, r.chi.fac90, r.chi.fac95, r.chi.fac99};
  for (std::size_t j = 0; j < c.freq.size(); ++j) {
    const std::pair<const char*, float> row[] = {
        {"Freq", c.freq[j]},       {"Gxx", c.gxx[j]},       {"Gxx_corr", c.gxxc[j]}, {"Gred_th", c.gredth[j]},
        {"<Gred>", c.grravg[j]},   {"CorrFac", c.corr[j]},  {"80%-Chi2", fac[0] * c.gredth[j]},
        {"90%-Chi2", fac[1] * c.gredth[j]}, {"95%-Chi2", fac[2] * c.gredth[j]}, {"99%-Chi2", fac[3] * c.gredth[j]}};
    for (const auto& [what, v] : row)
      if (!std::isfinite(v)) return std::string(what) + " at f = " + freereal(c.freq[j]);
    if (!r.cfg.mctest) continue;
    const std::pair<const char*, float> mc[] = {
        {"80%-MC", c.ci80[j]}, {"90%-MC", c.ci90[j]}, {"95%-MC", c.ci95[j]}, {"99%-MC", c.ci99[j]}};
    for (const auto& [what, v] : mc)
      if (!std::isfinite(v)) return std::string(what) + " at f = " + freereal(c.freq[j]);
  }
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

void ResultFile::write(const ResultData& r) {
  const std::vector<std::string> lines = result_lines(r);
  const std::string& name = out_.target().name;
  const std::string bad = first_nonfinite(r);
  if (!bad.empty())
    stoplog({" Error - the result holds a value that is not a finite number (" + bad + "); " + name +
             " was not written"});
  for (const std::string& l : lines) out_.write_line(l);
  if (!out_.commit()) stoplog({" Error - Can't write " + name + ": " + out_.reason()});
}

}  // namespace vespra
