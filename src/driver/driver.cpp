// SPDX-License-Identifier: MIT
#include "driver/driver.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "driver/ages.h"
#include "driver/analyse.h"
#include "driver/config.h"
#include "driver/memory.h"
#include "driver/runfiles.h"
#include "driver/standardstreams.h"
#include "ensemble/methods.h"
#include "input/agemodels.h"
#include "input/checktime.h"
#include "input/datafile.h"
#include "mutil/args.h"
#include "mutil/text.h"
#include "output/linewriter.h"
#include "output/jsonreport.h"
#include "output/resultfile.h"

namespace vespra {

namespace {

const char* const kStreamNames[] = {"standard input", "standard output", "standard error"};

// Scans the data file (the dimension lines go to the console), stops on a
// grid that cannot be analysed, prints the memory estimate of the first scan
// and reads the series.
Series load_series(RunContext& ctx, const std::string& fnin, bool estimate) {
  const Config& cfg = ctx.cfg;
  ScanResult scan = scandata(ctx.diag, fnin, cfg.n50, cfg.ofac, cfg.hifac, record_bound());
  check_segments(scan.grid, scan.n, cfg.n50, fnin);
  if (estimate) memory_estimate(ctx, scan.n, scan.nout(), scan.grid.npseg);
  Series series;
  series.t = create<float>(ctx.diag, static_cast<std::size_t>(scan.n));
  series.x = create<float>(ctx.diag, static_cast<std::size_t>(scan.n));
  readseries(scan, series);
  series.name = fnin;
  return series;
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

// The record over the age models of fnages: the ensemble's result in
// place of the single record's, one console line per member.
void run_ages(RunContext& ctx, Services& sv, ResultFile& resultfile, const Series& series, const Settings& st,
              std::int32_t tstart) {
  const AgeModels ages = read_age_models(ctx.cfg.fnages);
  Diagnostics& diag = ctx.diag;
  const auto kk = static_cast<std::int32_t>(ages.size());
  sv.progress = {};
  const AgeEnsemble e = analyse_ages(ages, series.x, st, sv, series.name,
                                     [&diag, kk](std::int32_t k) { diag.out({"Age model", k + 1, "of", kk}); });
  const std::int32_t tend = ctx.clockms();
  diag.console->flush();
  write_ages_result(resultfile, ages_report(e, ctx.cfg.fnages, elapsed_seconds(tstart, tend)));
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
    // A read error reaches here with the system's reason instead of
    // passing for the end of the file.
    cfgfile.exceptions(std::ios::badbit);
    ConfigFile file = [&] {
      try {
        return read_config(cfgfile, cfgname);
      } catch (const std::ios_base::failure& e) {
        throw UnloggedStop("Error - Can't read config file " + cfgname + ": " + read_failure_reason(e));
      }
    }();
    check_config(file.cfg, file.missing);
    require_nufft(file.cfg.tol);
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
  // Standard output (or error) closed at the start is /dev/null now: a
  // result sent there would be lost while the run reports success.
  if (const int fd = closed_descriptor_named(cfg.fnout, ctx.closedstreams); fd >= 0)
    stoplog({"Error in configuration: fnout = \"" + cfg.fnout + "\" (leads to " + kStreamNames[fd] +
             ", which was closed when the program started: the result would be lost)"});
  // The report must be none of the run's other files, nor its inputs.
  if (!ctx.reportfile.empty()) {
    const std::pair<std::string, const char*> others[] = {
        {cfgname, "config file"}, {cfg.fnin, "data file"}, {cfg.fnout, "result file"}};
    for (const auto& [file, what] : others)
      if (same_file(ctx.reportfile, file))
        stoplog({" Error - the report \"" + ctx.reportfile + "\" is the " + what + " \"" + file + "\""});
    for (const char* runfile : {kLogName, kAveragedFile})
      if (names_run_file(ctx.reportfile, runfile))
        stoplog({" Error - the report \"" + ctx.reportfile + "\" is the run's file \"" + runfile + "\""});
  }
  // A result that could not be written is refused before any work: its
  // temporary is created now and published at the end.
  ResultFile resultfile(cfg.fnout);
  std::optional<ReportFile> reportout;
  if (!ctx.reportfile.empty()) reportout.emplace(ctx.reportfile);
  Diagnostics& diag = ctx.diag;
  // A killed run may have left its result's temporary there too; each
  // writer's lock on its own tells those apart, also in a directory that
  // another run uses.
  if (const OutputTarget& t = resultfile.target(); !t.through) {
    const std::string base[] = {t.path.substr(t.path.rfind('/') + 1)};
    remove_stale_temporaries_in(directory_of(t.path), base, *diag.err);
  }

  Services sv(diag);
  sv.spectra = ctx.spectra;
  sv.progress = [&diag](std::int32_t isim, std::int32_t) { progress_line(diag, isim); };
  // The averaged series is published, and read back from its own file in
  // place of the data file; the console says how much of the input was
  // merged.
  sv.averaged = [&ctx](Series& series, std::int32_t merged) {
    write_averaged(series);
    Diagnostics& d = ctx.diag;
    d.outfmt("(/,1X,A)", {"Resetting dimensions after correcting for duplicate sampling times..."});
    d.out(averaged_line(merged, series.n() + merged, series.n()));
    d.outfmt("(A)", {""});
    release(series.t);
    release(series.x);
    series = load_series(ctx, kAveragedFile, false);
  };
  Series series = load_series(ctx, cfg.fnin, true);
  // The memory estimate may have lowered the threads to what a limit holds.
  sv.threads = ctx.threads;
  Settings settings = cfg;
  settings.seed = ctx.seedsource();
  if (!cfg.fnages.empty()) {
    run_ages(ctx, sv, resultfile, series, settings, tstart);
    return;
  }
  Result result = analyse(std::move(series), settings, sv);
  const std::int32_t tend = ctx.clockms();
  // A result written through standard output follows the console lines.
  diag.console->flush();
  const Report report = report_of(std::move(result), elapsed_seconds(tstart, tend));
  // The result first: a result refused (a value not finite) leaves no report.
  resultfile.write(report, sv.tasks());
  if (reportout) reportout->write(json_report(report));
}

}  // namespace vespra
