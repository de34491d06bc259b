#include "driver/driver.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "driver/config.h"
#include "driver/ensemble.h"
#include "driver/memory.h"
#include "driver/runfiles.h"
#include "input/checktime.h"
#include "input/datafile.h"
#include "mutil/args.h"
#include "output/linewriter.h"
#include "output/resultfile.h"
#include "output/tempnames.h"
#include "rednoise/random.h"
#include "rednoise/tau.h"
#include "significance/chisquare.h"
#include "significance/mcsort.h"
#include "significance/runstest.h"
#include "spectrum/freqgrid.h"
#include "spectrum/segspec.h"
#include "spectrum/specplan.h"
#include "spectrum/threadpool.h"
#include "spectrum/windows.h"

namespace vespra {

namespace {

// Every later step reads freq(2); a grid of one frequency cannot be analysed.
void require_grid(const ScanResult& scan, const std::string& fnin) {
  if (scan.nout() < 2)
    stoplog({" Error - frequency grid of " + fnin + " has fewer than two frequencies: Nout =", scan.nout()});
}

// A grid too fine to index (ofac = 1e30, or times so close that the mean
// spacing underflows) stops before any array is sized from it.
void require_indexable_grid(const ScanResult& scan, const std::string& fnin) {
  if (scan.nout() > kMaxFreq)
    stoplog({" Error - frequency grid of " + fnin + " has more frequencies than can be analysed: Nout =", scan.nout(),
             "(at most", kMaxFreq, "frequencies: check ofac, hifac and the sampling times)"});
}

// A segment of fewer than five points has a spectrum of rounding noise, and
// the persistence-time estimate divides by npseg - 4.
void require_segments(const ScanResult& scan, const std::string& fnin, std::int32_t n50) {
  if (scan.grid.npseg < 5)
    stoplog({" Error - segments of " + fnin + " are too short: npseg =", scan.grid.npseg, "with N =", scan.n,
             "and n50 =", n50, "(at least 5 points per segment are needed; lower n50)"});
}

// Scan, create and read the series of one data file.
ScanResult load_series(RunContext& ctx, const std::string& fnin, bool estimate) {
  const Config& cfg = ctx.cfg;
  ScanResult scan = scandata(ctx.diag, fnin, cfg.n50, cfg.ofac, cfg.hifac, record_bound());
  require_indexable_grid(scan, fnin);
  require_segments(scan, fnin, cfg.n50);
  if (estimate) memory_estimate(ctx, scan.n, scan.nout(), scan.grid.npseg);
  ctx.series.t = create<float>(ctx.diag, static_cast<std::size_t>(scan.n));
  ctx.series.x = create<float>(ctx.diag, static_cast<std::size_t>(scan.n));
  readseries(scan, ctx.series);
  return scan;
}

// A correction factor of 0 (every surrogate without power at a frequency,
// seen at frequency 0 with few surrogates) leaves no corrected value there;
// the ensemble gives Gxx_corr 0 and the log says where.
void note_zero_factors(Diagnostics& diag, const Spectra& s) {
  std::int32_t count = 0;
  float first = 0.0f;
  for (std::size_t k = 0; k < s.corr.size(); ++k)
    if (s.corr[k] == 0.0f && count++ == 0) first = s.freq[k];
  if (count == 0) return;
  if (diag.errflag == 0) diag.errflag = 2;
  diag.logfree({"Warning: correction factor 0 at", count,
                std::string(count == 1 ? "frequency" : "frequencies") + " (the first f = " + freereal(first) +
                    "); Gxx_corr is written as 0 there"});
}

// Opens a file for reading; the system's reason when it cannot be opened.
std::string open_reason(std::ifstream& in, const std::string& name) {
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) return std::strerror(EISDIR);
  errno = 0;
  in.open(name);
  if (in.is_open()) return "";
  return errno != 0 ? std::strerror(errno) : "cannot be read";
}

// Threads the system would not start make the run slower, never different.
void note_fewer_threads(const Diagnostics& diag, unsigned got, unsigned asked) {
  const std::string line = freeline({"vespra: only", static_cast<std::int32_t>(got), "of",
                                     static_cast<std::int32_t>(asked), "threads could be started; the run goes on in one thread"});
  writefmt(*diag.err, "(A)", {line.substr(1)});
}

// A numerical step that failed has written its own log line; the run stops.
void stop_on_error(const Diagnostics& diag, const char* what) {
  if (diag.errflag == 1) throw RunStop(what);
}

}  // namespace

void run(RunContext& ctx, const std::vector<std::string>& args, std::int32_t tstart) {
  if (argcount(args) != 1) {
    // Nothing was begun: no log is left for it.
    throw UnloggedStop("Error - pass config file via command line! (usage: vespra CONFIG_FILE; vespra --help for more)");
  }
  const std::string cfgname = argfetch(args, 1);
  {
    std::ifstream cfgfile;
    if (const std::string why = open_reason(cfgfile, cfgname); !why.empty())
      throw UnloggedStop("Error - Can't open config file " + cfgname + ": " + why);
    ConfigFile file = read_config(cfgfile, cfgname);
    check_config(file.cfg, file.missing);
    ctx.cfg = std::move(file.cfg);
  }
  const Config& cfg = ctx.cfg;
  // The configuration file is an input too: the run must not write over it.
  const std::pair<std::string, const char*> outputs[] = {
      {cfg.fnout, "result file"}, {kLogName, "log file"}, {kAveragedFile, "averaged series file"}};
  for (const auto& [file, what] : outputs) {
    if (file == cfg.fnout ? same_file(cfgname, file) : names_run_file(cfgname, file.c_str()))
      stop_on_run_file(
          {" Error - the config file \"" + cfgname + "\" is the " + what + " \"" + file + "\", which the run writes"},
          file == kLogName);
  }
  // A result that could not be written is refused before any work: its
  // temporary is created now and published at the end.
  ResultFile resultfile(cfg.fnout);
  Diagnostics& diag = ctx.diag;

  // The series, made strictly increasing; after duplicate averaging it is
  // read again from the averaged file.
  std::string fnin = cfg.fnin;
  ScanResult scan = load_series(ctx, fnin, true);
  if (checktime(diag, ctx.series)) {
    // The averaged series comes from its own file; the console says how
    // much of the input was merged.
    const std::int32_t merged = scan.n - ctx.series.n();
    diag.outfmt("(/,1X,A)", {"Resetting dimensions after correcting for duplicate sampling times..."});
    diag.out({merged, merged == 1 ? "duplicate time averaged: N =" : "duplicate times averaged: N =", scan.n, "->",
              ctx.series.n()});
    diag.outfmt("(A)", {""});
    release(ctx.series.t);
    release(ctx.series.x);
    fnin = kAveragedFile;
    scan = load_series(ctx, fnin, false);
  }
  require_grid(scan, fnin);
  // The critical level depends on the segments alone: if its search cannot
  // succeed, the run stops before any work rather than after all of it.
  const float dof = wosadof(cfg.iwin, cfg.n50);
  const CritLevel crit = critlevel(diag, dof, scan.grid.npseg);
  if (diag.errflag == 1)
    throw RunStop(freeline({"Error - the critical false-alarm level could not be found for npseg =", scan.grid.npseg,
                            "and dof =", dof, "(Iter > ItMax)"})
                      .substr(1));
  check_values(ctx.series, cfg.fnin);
  const std::size_t n = static_cast<std::size_t>(ctx.series.n());
  const std::size_t nout = static_cast<std::size_t>(scan.nout());

  std::vector<float> red = create<float>(diag, n);
  Spectra s;
  for (auto* v : {&s.gxxc, &s.grrsum, &s.freq, &s.gxx, &s.grravg, &s.gredth, &s.corr})
    *v = create<float>(diag, nout);
  std::vector<float> ci80, ci90, ci95, ci99;
  if (cfg.mctest)
    for (auto* v : {&ci80, &ci90, &ci95, &ci99}) *v = create<float>(diag, nout);

  const float avgdt = mean_spacing(ctx.series.t);

  // The data spectrum builds the tables of the time axis that every surrogate
  // spectrum reuses.
  // The workers start with the termination signals blocked, as threads
  // inherit the mask: only this thread runs their handler, and it blocks them
  // while it creates, lists or renames a temporary.
  ThreadPool pool = [&ctx] {
    const TerminationBlock block;
    return ThreadPool(ctx.plain ? 1 : ctx.threads);
  }();
  if (pool.started() != 0) note_fewer_threads(diag, pool.started(), pool.requested());
  SpecTables tables;
  std::optional<SpectrumPlan> plan;
  if (ctx.plain) {
    segspec(diag, tables, true, ctx.series.t, ctx.series.x, cfg.ofac, cfg.hifac, cfg.n50, cfg.iwin, s.freq,
            StridedView{s.gxx.data(), nout, 1});
  } else {
    plan.emplace(ctx.series.t, SpecSettings{cfg.ofac, cfg.hifac, cfg.n50, cfg.iwin}, pool, diag.storage,
                 kernel_named(ctx.kernel));
    plan->spectrum(ctx.series.x, s.freq, StridedView{s.gxx.data(), nout, 1});
  }
  const float varx = spectral_variance(s.freq[1], StridedView{s.gxx.data(), nout, 1});
  if (!(varx > 0.0f) || !std::isfinite(varx))
    stoplog({" Error - the spectrum of " + fnin + " has no variance: varx =", varx});

  float tau = 0.0f;
  if (cfg.rhopre < 0.0f) {
    tau = gettau(diag, ctx.series.t, ctx.series.x, cfg.n50);
    if (diag.errflag == 1) stoplog({" Error in GETTAU"});
    if (tau < 0.0f) {
      diag.errflag = 2;
      diag.logfree({"Warning: GETTAU returned tau =", tau});
      diag.logfree({"         Negative tau is forced to zero."});
      writefmt(*diag.err, "(A)",
               {"Warning - the estimated persistence time was negative (tau = " + freereal(tau) +
                ") and is set to 0: the red-noise model is white noise, and the false-alarm levels at low "
                "frequencies are not meaningful"});
      tau = 0.0f;
    }
  } else {
    tau = -avgdt / std::log(cfg.rhopre);
  }

  const std::size_t nrows = cfg.mctest ? static_cast<std::size_t>(cfg.nsim) : 1;
  std::vector<float> grr = create<float>(diag, nrows * nout);
  RandomState rng;
  const EnsembleResult ens = ctx.plain ? ensemble_plain(ctx, tables, rng, tau, avgdt, varx, red, grr, s)
                                       : ensemble(ctx, *plan, rng, tau, avgdt, varx, red, grr, s, ctx.batch);
  note_zero_factors(diag, s);

  if (cfg.mctest)
    mc_percentiles(grr, cfg.nsim, s.corr, ci80, ci90, ci95, ci99,
                   [&pool](std::size_t ntasks, const std::function<void(std::size_t)>& task) { pool.run(ntasks, task); });
  const ChiLevels chi = chi_levels(diag, cfg.iwin, cfg.n50);
  stop_on_error(diag, "Error - a chi-square level could not be found (Iter > ItMax)");
  const RunsTest runs = runstest(s.gxxc, s.gredth);

  const std::int32_t tend = ctx.clockms();
  ResultData r{.cfg = cfg,
               .idum = ens.idum,
               .varx = varx,
               .avgdt = avgdt,
               .rho = ens.rho,
               .tau = tau,
               .bandwidth = bandwidth6db(cfg.iwin, s.freq[1] - s.freq[0], cfg.ofac),
               .chi = chi,
               .crit = crit,
               .runs = runs,
               .telapsed = elapsed_seconds(tstart, tend),
               .columns = {s.freq, s.gxx, s.gxxc, s.gredth, s.grravg, s.corr, ci80, ci90, ci95, ci99}};
  r.cfg.fnin = fnin;
  // A result written through standard output follows the console lines.
  diag.console->flush();
  resultfile.write(r);

  // Releases in their fixed order.
  release_tables(tables);
  plan.reset();
  release(grr);
  release(ctx.series.x);
  release(ctx.series.t);
  release(red);
  for (auto* v : {&s.freq, &s.gxx, &s.gxxc, &s.grrsum, &s.grravg, &s.gredth, &s.corr}) release(*v);
  for (auto* v : {&ci80, &ci90, &ci95, &ci99}) release(*v);
}

}  // namespace vespra
