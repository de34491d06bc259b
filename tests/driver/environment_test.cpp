// SPDX-License-Identifier: MIT
// How a run computes is the user's to choose (VESPRA_THREADS, VESPRA_KERNEL)
// and so is its seed (VESPRA_SEED); neither the thread count nor the kernel
// path may change a single bit of the result file, and a bad value stops the run before any
// work with a message that names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/environment.h"
#include "driver/program.h"
#include "driver/programrun.h"
#include "spectrum/kernel.h"
#include "output/diagnostics.h"
#include "spectrum/threadpool.h"
#include "support/expectstop.h"

#ifdef __linux__
#include <sched.h>
#endif

using namespace vespra;
using namespace vespra::test;

namespace {

struct EnvRun {
  int status = -1;
  std::string err, result;
};

// 400 uneven points in 3 Hanning segments: several frequency panels per
// segment and a segment length that is no multiple of any tile.
constexpr const char* kRunCfg =
    "&cfg fnin = 'red.dat', fnout = 'out.txt', nsim = 37, ofac = 4.0, hifac = 1.0,\n"
    " n50 = 3, iwin = 2, mctest = .true. /\n";

void writerun() { writefile("red.dat", ar1datafile(400, 3.0, 19)); }

// A whole run with the given environment; the clock's seed is 777 unless
// VESPRA_SEED replaces it.
EnvRun envrun(const std::map<std::string, std::string>& env) {
  ProgramIo io;
  io.getenv = [&env](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  const ProgramRun p = runprogram(kRunCfg, 777, io);
  return {p.status, p.err, p.status == 0 ? readfile("out.txt") : ""};
}

}  // namespace

TEST(Environment, BadValuesStopTheRunNamingTheVariable) {
  const std::string threads = "Error - environment variable VESPRA_THREADS = '";
  const std::string seed = "Error - environment variable VESPRA_SEED = '";
  const struct {
    const char* name;
    const char* value;
    std::string message;
  } cases[] = {
      {"VESPRA_THREADS", "0", threads + "0' is not a whole number from 1 to 1024"},
      {"VESPRA_THREADS", "-2", threads + "-2' is not a whole number from 1 to 1024"},
      {"VESPRA_THREADS", "4x", threads + "4x' is not a whole number from 1 to 1024"},
      {"VESPRA_THREADS", "2.5", threads + "2.5' is not a whole number from 1 to 1024"},
      {"VESPRA_THREADS", "1025", threads + "1025' is not a whole number from 1 to 1024"},
      {"VESPRA_THREADS", "  ", threads + "  ' is not a whole number from 1 to 1024"},
      // Digits alone: a blank or a line end around them is refused as well
      // (the message shows control characters as \xHH).
      {"VESPRA_THREADS", " 4", threads + " 4' is not a whole number from 1 to 1024"},
      {"VESPRA_THREADS", "4 ", threads + "4 ' is not a whole number from 1 to 1024"},
      {"VESPRA_THREADS", " 3 ", threads + " 3 ' is not a whole number from 1 to 1024"},
      {"VESPRA_THREADS", "4\n", threads + "4\\x0a' is not a whole number from 1 to 1024"},
      {"VESPRA_THREADS", "\t4", threads + "\\x094' is not a whole number from 1 to 1024"},
      {"VESPRA_SEED", "42\r\n", seed + "42\\x0d\\x0a' is not a whole number from 1 to 2147483646"},
      {"VESPRA_SEED", " 42", seed + " 42' is not a whole number from 1 to 2147483646"},
      {"VESPRA_SEED", "0", seed + "0' is not a whole number from 1 to 2147483646"},
      {"VESPRA_SEED", "2147483647", seed + "2147483647' is not a whole number from 1 to 2147483646"},
      {"VESPRA_SEED", "99999999999999999999",
       seed + "99999999999999999999' is not a whole number from 1 to 2147483646"},
      {"VESPRA_SEED", "+5", seed + "+5' is not a whole number from 1 to 2147483646"},
      {"VESPRA_SEED", "1e3", seed + "1e3' is not a whole number from 1 to 2147483646"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    const std::map<std::string, std::string> env = {{c.name, c.value}};
    const RunStop stop = test::expectstop([&env] {
      read_environment([&env](const char* n) -> const char* {
        const auto it = env.find(n);
        return it == env.end() ? nullptr : it->second.c_str();
      }, 8);
    });
    EXPECT_EQ(stop.what(), c.message);
  }

  // Through the program: a failed run, the message once on stderr, no result.
  ScratchDir dir;
  writerun();
  const EnvRun r = envrun({{"VESPRA_THREADS", "many"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, threads + "many' is not a whole number from 1 to 1024\n");
  EXPECT_FALSE(std::filesystem::exists("out.txt"));
  // A line end in the value stays on the one line of the message.
  const EnvRun nl = envrun({{"VESPRA_SEED", "42\n"}});
  EXPECT_EQ(nl.status, 1);
  EXPECT_EQ(nl.err, seed + "42\\x0a' is not a whole number from 1 to 2147483646\n");
  EXPECT_FALSE(std::filesystem::exists("out.txt"));
}

TEST(Environment, GoodValuesAndTheirDefaults) {
  const auto read = [](std::map<std::string, std::string> env, unsigned hardware) {
    return read_environment([&env](const char* n) -> const char* {
      const auto it = env.find(n);
      return it == env.end() ? nullptr : it->second.c_str();
    }, hardware);
  };
  EXPECT_EQ(read({}, 15).threads, 15u);
  EXPECT_FALSE(read({}, 15).seed.has_value());
  EXPECT_EQ(read({}, 0).threads, 1u);  // the hardware could not tell
  EXPECT_EQ(read({{"VESPRA_THREADS", ""}, {"VESPRA_SEED", ""}}, 6).threads, 6u);  // empty reads as unset
  EXPECT_EQ(read({{"VESPRA_THREADS", "3"}}, 6).threads, 3u);
  EXPECT_EQ(read({{"VESPRA_THREADS", "007"}}, 6).threads, 7u);
  EXPECT_EQ(read({{"VESPRA_THREADS", "1024"}}, 6).threads, 1024u);
  EXPECT_EQ(read({{"VESPRA_SEED", "1"}}, 6).seed, 1);
  EXPECT_EQ(read({{"VESPRA_SEED", "2147483646"}}, 6).seed, 2147483646);
}

namespace {

#ifdef __linux__
// Binds the calling thread to the first `count` CPUs it may use now, and
// gives the old mask back when it goes.
class BoundToCpus {
 public:
  explicit BoundToCpus(unsigned count) {
    CPU_ZERO(&old_);
    if (sched_getaffinity(0, sizeof old_, &old_) != 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
      if (CPU_ISSET(cpu, &old_)) {
        CPU_SET(cpu, &set);
        ++taken;
      }
    bound_ = taken == count && sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~BoundToCpus() {
    if (bound_) sched_setaffinity(0, sizeof old_, &old_);
  }
  BoundToCpus(const BoundToCpus&) = delete;
  BoundToCpus& operator=(const BoundToCpus&) = delete;
  bool bound() const { return bound_; }

 private:
  cpu_set_t old_;
  bool bound_ = false;
};
#endif

// The "Required RAM" line of a small run, which counts the threads' work
// space (some kB each).
std::string required_ram(const std::map<std::string, std::string>& env) {
  ProgramIo io;
  io.getenv = [&env](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  const ProgramRun p = runprogram(
      "&cfg fnin = 'small.dat', fnout = 'small.out', nsim = 100, ofac = 1.0, hifac = 1.0,\n"
      " n50 = 1, iwin = 0, mctest = .false. /\n",
      777, io);
  EXPECT_EQ(p.status, 0) << p.err;
  for (const std::string& line : splitlines(p.console))
    if (line.find("Required RAM =") != std::string::npos) return line;
  ADD_FAILURE() << "no Required RAM line in\n" << p.console;
  return "";
}

}  // namespace

// Unnamed, the threads are the CPUs the process may use, not the hardware's:
// a job bound to some CPUs of a node must not start a thread for every one.
TEST(Environment, DefaultThreadsAreTheCpusTheProcessMayUse) {
#ifndef __linux__
  GTEST_SKIP() << "CPU affinity is read on Linux only";
#else
  ScratchDir dir;
  writefile("small.dat", ar1datafile(100, 3.0, 19));
  const std::string one = required_ram({{"VESPRA_THREADS", "1"}});
  const std::string two = required_ram({{"VESPRA_THREADS", "2"}});
  const std::string three = required_ram({{"VESPRA_THREADS", "3"}});
  ASSERT_NE(one, two);
  ASSERT_NE(two, three);
  const struct {
    unsigned cpus;
    const std::string& ram;
  } cases[] = {{1, one}, {2, two}};
  unsigned tried = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cpus) + " CPUs");
    const BoundToCpus bound(c.cpus);
    if (!bound.bound()) continue;  // fewer CPUs than that to be had
    ++tried;
    EXPECT_EQ(usable_threads(), c.cpus);
    EXPECT_EQ(default_threads(), c.cpus);
    EXPECT_EQ(required_ram({}), c.ram);
    // A count that is named is taken as it stands, beyond the CPUs too.
    EXPECT_EQ(required_ram({{"VESPRA_THREADS", "3"}}), three);
  }
  EXPECT_GE(tried, 1u);
#endif
}

// The batch sizes and the reference path are compared on analyse().
TEST(Environment, ResultFileIsTheSameForEveryThreadCount) {
  ScratchDir dir;
  writerun();
  const EnvRun ref = envrun({{"VESPRA_THREADS", "1"}});
  ASSERT_EQ(ref.status, 0) << ref.err;
  for (const char* threads : {"2", "7"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    const EnvRun r = envrun({{"VESPRA_THREADS", threads}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.result, ref.result);
  }
}

TEST(Environment, FixedSeedRepeatsTheRunAndReplacesTheClocks) {
  ScratchDir dir;
  writerun();
  const EnvRun a = envrun({{"VESPRA_SEED", "42"}});
  const EnvRun b = envrun({{"VESPRA_SEED", "42"}, {"VESPRA_THREADS", "3"}});
  const EnvRun clock = envrun({});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  ASSERT_EQ(clock.status, 0) << clock.err;
  EXPECT_EQ(a.result, b.result);
  EXPECT_NE(a.result, clock.result);
  // The header reports the starting state of the stream, -seed.
  EXPECT_EQ(headervalue(a.result, "idum"), -42.0) << a.result;
  EXPECT_EQ(headervalue(clock.result, "idum"), -777.0);
}

TEST(Environment, KernelPathIsChosenByNameAndNeverChangesTheResult) {
  const auto read = [](const char* value) {
    return read_environment([value](const char* n) -> const char* {
      return std::string(n) == "VESPRA_KERNEL" ? value : nullptr;
    }, 4);
  };
  EXPECT_EQ(read(nullptr).kernel, nullptr);
  EXPECT_EQ(read("").kernel, nullptr);  // empty reads as unset: the fastest path
  for (const KernelPath& p : kernel_paths()) EXPECT_EQ(read(p.name).kernel, &p) << p.name;
  // A name this machine does not run (or no name at all) stops the run.
  std::vector<std::string> refused = {"avx1024", "Portable", " portable"};
  if (kernel_paths().size() < 3) refused.push_back("avx512");
  for (const std::string& bad : refused) {
    SCOPED_TRACE(bad);
    const RunStop stop = test::expectstop([&] { read(bad.c_str()); });
    EXPECT_EQ(std::string(stop.what()).rfind("Error - environment variable VESPRA_KERNEL = '" + bad +
                                                 "' is not a kernel path of this machine (portable",
                                             0),
              0u)
        << stop.what();
  }

  ScratchDir dir;
  writerun();
  const EnvRun best = envrun({{"VESPRA_SEED", "5"}});
  ASSERT_EQ(best.status, 0) << best.err;
  for (const KernelPath& p : kernel_paths()) {
    SCOPED_TRACE(p.name);
    const EnvRun r = envrun({{"VESPRA_SEED", "5"}, {"VESPRA_KERNEL", p.name}, {"VESPRA_THREADS", "3"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.result, best.result);
  }
  std::filesystem::remove("out.txt");
  const EnvRun bad = envrun({{"VESPRA_KERNEL", "fast"}});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.rfind("Error - environment variable VESPRA_KERNEL = 'fast' is not a kernel path", 0), 0u) << bad.err;
  EXPECT_FALSE(std::filesystem::exists("out.txt"));
}
