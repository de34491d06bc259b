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
#include "support/expectstop.h"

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
