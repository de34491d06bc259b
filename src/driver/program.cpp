// SPDX-License-Identifier: MIT
#include "driver/program.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <new>
#include <stdexcept>

#include "driver/driver.h"
#include "driver/environment.h"
#include "driver/options.h"
#include "driver/runcontext.h"
#include "driver/runfiles.h"
#include "input/checktime.h"
#include "output/atomicfile.h"
#include "spectrum/threadpool.h"

namespace vespra {

std::int32_t clock_milliseconds() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return static_cast<std::int32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms);
}

std::int32_t clock_seed() {
  using namespace std::chrono;
  const auto ticks = static_cast<std::uint64_t>(
      duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count());
  // Mix the bits so that runs a few nanoseconds apart still differ widely.
  std::uint64_t z = ticks + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<std::int32_t>(z % 2147483646ull) + 1;
}

ProgramIo ProgramIo::system() {
  ProgramIo io;
  io.console = &std::cout;
  io.err = &std::cerr;
  io.seedsource = clock_seed;
  io.clockms = clock_milliseconds;
  io.getenv = [](const char* name) -> const char* { return std::getenv(name); };
  return io;
}

namespace {

// The allocation-failure diagnostic, also when the failure was not in a
// tracked array; a fixed text when even that cannot be built.
RunStop insufficient_ram(const Storage& storage) {
  try {
    allocfail(storage, 'a');
  } catch (const RunStop& stop) {
    return stop;
  } catch (const std::bad_alloc&) {
  }
  return RunStop("Error - Insufficient RAM; memory allocation failed!");
}

bool log_is_result(const std::string& fnout) {
  struct stat logst {}, resst {};
  return !fnout.empty() && lstat(kLogName, &logst) == 0 && stat(fnout.c_str(), &resst) == 0 &&
         S_ISREG(logst.st_mode) && logst.st_dev == resst.st_dev && logst.st_ino == resst.st_ino;
}

void report_stop(const Diagnostics& diag, std::ostream& log, const RunStop& stop) {
  // The stop's lines were laid out by the line writer when it was raised.
  for (const auto& line : stop.loglines()) writefmt(log, "(A)", {line});
  for (const auto& line : stop.consolelines()) writefmt(*diag.console, "(A)", {line});
  diag.console->flush();
  writefmt(*diag.err, "(A)", {std::string(stop.what())});
}

}  // namespace

int program(const std::vector<std::string>& args, const ProgramIo& io) {
  // Help, version and usage errors are answered before the log exists.
  std::vector<std::string> rest = args;
  std::string reportfile;
  if (const auto status = take_report_option(rest, reportfile, *io.err)) return *status;
  if (const auto status = answer_options(rest, *io.console, *io.err)) return *status;

  RunContext ctx;
  ctx.reportfile = reportfile;
  ctx.diag.console = io.console;
  ctx.diag.err = io.err;
  ctx.seedsource = io.seedsource ? io.seedsource : clock_seed;
  ctx.clockms = io.clockms ? io.clockms : clock_milliseconds;
  ctx.diag.storage.limit = io.alloclimit;
  ctx.closedstreams = io.closedstreams;
  Diagnostics& diag = ctx.diag;

  const std::int32_t tstart = ctx.clockms();
  const auto cannot_log = [&diag](const std::string& why) {
    writefmt(*diag.err, "(A)", {std::string("Error - can't write ") + kLogName + ": " + why});
    return 1;
  };

  // One run at a time uses the run files of this directory.
  RunLock lock;
  if (const std::string why = lock.acquire(*diag.err); !why.empty()) {
    writefmt(*diag.err, "(A)", {"Error - can't lock the current directory for the run: " + why});
    return 1;
  }
  // With the lock held no other run writes here: an unlocked temporary of
  // the run's own files is what a killed run left. The result's are looked
  // for beside it once its name is known.
  const std::string runfiles[] = {kLogName, kAveragedFile};
  remove_stale_temporaries_in(".", runfiles, *diag.err);

  // The log goes to a temporary beside "vespra.log" and takes that name only
  // when it is kept, so a file of that name (or a link's target) is never
  // written into.
  OutputTarget logtarget;
  if (const std::string why = resolve_output(kLogName, false, logtarget); !why.empty()) return cannot_log(why);
  SafeWriter logwriter(logtarget);
  if (!logwriter.ok()) return cannot_log(logwriter.reason());
  WriterStreambuf logbuf(logwriter);
  std::ostream log(&logbuf);
  diag.log = &log;

  int status = 0;
  bool keep = false;
  try {
    try {
      const EnvSettings env = read_environment(io.getenv, default_threads());
      ctx.threads = env.threads;
      if (env.seed) ctx.seedsource = [seed = *env.seed] { return seed; };
      ctx.spectra = io.spectra;
      // A tool's choice of path stands; otherwise the environment's.
      if (!ctx.spectra.reference && ctx.spectra.kernel == nullptr) ctx.spectra.kernel = env.kernel;
      run(ctx, rest, tstart);
      keep = diag.errflag != 0;
    } catch (const std::bad_alloc&) {
      throw insufficient_ram(diag.storage);
    } catch (const std::length_error&) {
      throw insufficient_ram(diag.storage);
    }
  } catch (const UnloggedStop& stop) {
    // A run that never began, or whose log in place would replace its
    // input: the log is discarded.
    writefmt(*diag.err, "(A)", {std::string(stop.what())});
    return 1;
  } catch (const RunStop& stop) {
    report_stop(diag, log, stop);
    status = 1;
    keep = true;
  } catch (const std::exception& e) {
    writefmt(*diag.err, "(A)", {std::string("Error - ") + e.what()});
    status = 1;
    keep = true;
  }
  diag.console->flush();

  // Where the file system folds case (or names one file twice otherwise),
  // "vespra.log" may be the result after all; it is then neither replaced
  // nor removed, and the log stays in its temporary's place no longer.
  if (log_is_result(ctx.cfg.fnout)) {
    logwriter.discard();
    writefmt(*diag.err, "(A)", {std::string("vespra: ") + kLogName + " is the result file " + ctx.cfg.fnout +
                                    " on this file system; the log was not kept"});
    return status;
  }
  if (keep) {
    log.flush();
    if (!logwriter.commit()) return cannot_log(logwriter.reason());
    // After a run that went on, the console would otherwise not tell that
    // the log holds something.
    if (status == 0) writefmt(*diag.err, "(A)", {std::string("vespra: warnings written to ") + kLogName});
  } else {
    logwriter.discard();
    // A log left by an earlier run would tell of problems this run did not
    // have; a link there is removed, never its target.
    OutputTarget stale;
    if (entry_exists(kLogName) && resolve_output(kLogName, false, stale).empty()) std::remove(kLogName);
  }
  return status;
}

}  // namespace vespra
