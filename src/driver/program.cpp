#include "driver/program.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>

#include "driver/driver.h"
#include "driver/options.h"
#include "driver/runcontext.h"

namespace vespra {

namespace {
constexpr const char* kLogName = "vespra.log";
}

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
  return io;
}

int program(const std::vector<std::string>& args, const ProgramIo& io) {
  // Help, version and usage errors are answered before the log exists.
  if (const auto status = answer_options(args, *io.console, *io.err)) return *status;

  RunContext ctx;
  ctx.diag.console = io.console;
  ctx.diag.err = io.err;
  ctx.seedsource = io.seedsource ? io.seedsource : clock_seed;
  ctx.clockms = io.clockms ? io.clockms : clock_milliseconds;
  ctx.diag.storage.limit = io.alloclimit;

  const std::int32_t tstart = ctx.clockms();
  std::ofstream log(kLogName, std::ios::out | std::ios::trunc);
  if (!log) {
    writefmt(*ctx.diag.err, "(A)", {std::string("Error - can't open ") + kLogName + " for writing"});
    return 1;
  }
  ctx.diag.log = &log;

  try {
    run(ctx, args, tstart);
  } catch (const RunStop& stop) {
    // The stop's lines were laid out by the line writer when it was raised.
    for (const auto& line : stop.loglines()) writefmt(log, "(A)", {line});
    for (const auto& line : stop.consolelines()) writefmt(*ctx.diag.console, "(A)", {line});
    ctx.diag.console->flush();
    writefmt(*ctx.diag.err, "(A)", {std::string(stop.what())});
    log.close();  // the log stays on disk
    return 1;
  } catch (const std::exception& e) {
    writefmt(*ctx.diag.err, "(A)", {std::string("Error - ") + e.what()});
    log.close();
    return 1;
  }
  ctx.diag.console->flush();
  log.close();
  if (ctx.diag.errflag == 0) std::remove(kLogName);
  return 0;
}

}  // namespace vespra
