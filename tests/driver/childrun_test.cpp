// SPDX-License-Identifier: MIT
// The real executable as a child process: under a sweep of address-space
// limits, whose outcome must grow with the limit, and with its console a
// pipe that is read while the run goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/synthetic.h"
#include "support/testsupport.h"

extern char** environ;

namespace vespra::test {
namespace {

namespace fs = std::filesystem;

struct Child {
  pid_t pid = -1;
  int out = -1;  // the read end of its standard output
};

// Starts the executable on run.cfg in the current directory with standard
// output a pipe, standard error into err.txt, the process environment but
// for `env` (NAME=value, replacing the variables of those names) and, unless
// 0, an address-space limit of `limit` bytes.
Child start(const std::vector<std::string>& env, rlim_t limit = 0) {
  std::vector<std::string> vars = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string var = *e;
    bool replaced = false;
    for (const std::string& mine : env) replaced = replaced || var.rfind(mine.substr(0, mine.find('=') + 1), 0) == 0;
    if (!replaced) vars.push_back(var);
  }
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string exe = VESPRA_EXE, arg = "run.cfg";
  char* const argv[] = {exe.data(), arg.data(), nullptr};

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only what is safe between fork and exec.
    if (limit != 0) {
      const rlimit lim{limit, limit};
      setrlimit(RLIMIT_AS, &lim);
    }
    dup2(fds[1], 1);
    dup2(err, 2);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close(fds[1]);
  close(err);
  return {pid, fds[0]};
}

// Reads what is there; false at the end of the output.
bool readsome(int fd, std::string& text) {
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  text.append(buf, static_cast<std::size_t>(n));
  return true;
}

struct Outcome {
  int status = -1;  // the exit status, -1 when killed
  std::string out, err, result;
};

Outcome runchild(const std::vector<std::string>& env, rlim_t limit = 0) {
  fs::remove("r.out");
  const Child c = start(env, limit);
  Outcome o;
  if (c.pid < 0) return o;
  while (readsome(c.out, o.out)) {
  }
  close(c.out);
  int ws = 0;
  waitpid(c.pid, &ws, 0);
  o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  o.err = readfile("err.txt");
  if (fs::exists("r.out")) o.result = readfile("r.out");
  return o;
}

std::string config(const std::string& data, std::int32_t nsim, bool mctest) {
  return "&cfg\n fnin = '" + data + "', fnout = 'r.out',\n nsim = " + std::to_string(nsim) +
         ", ofac = 4.0, hifac = 1.0, n50 = 3, iwin = 2,\n mctest = ." + (mctest ? "true" : "false") +
         "., rhopre = -99.0\n/\n";
}

// The result without its elapsed-time line, which alone may differ.
std::string timeless(const std::string& result) {
  std::string out;
  for (const std::string& line : splitlines(result))
    if (line.find("Elapsed time") == std::string::npos) out += line + "\n";
  return out;
}

// "Required RAM =   14 MB" in bytes (0 when the line is missing).
double required_bytes(const std::string& console) {
  const auto at = console.find("Required RAM =");
  if (at == std::string::npos) return 0;
  char unit[3] = {};
  int size = 0;
  if (std::sscanf(console.c_str() + at, "Required RAM = %d %2s", &size, unit) != 2) return 0;
  const double k = 1024.0;
  return size * (std::string(unit) == "kB" ? k : std::string(unit) == "MB" ? k * k : k * k * k);
}

TEST(ChildRun, TheOutcomeGrowsWithTheAddressSpaceLimit) {
#ifdef VESPRA_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit allows";
#endif
  ScratchDir scratch;
  const std::vector<std::string> env = {"VESPRA_SEED=5", "VESPRA_THREADS=4"};
  constexpr rlim_t MiB = rlim_t{1} << 20;
  const rlim_t limits[] = {8 * MiB, 12 * MiB, 16 * MiB, 24 * MiB, 32 * MiB, 48 * MiB,
                           64 * MiB, 96 * MiB, 128 * MiB, 192 * MiB};
  for (const std::size_t n : {1000u, 4000u}) {
    SCOPED_TRACE("N = " + std::to_string(n));
    writefile("d.dat", ar1datafile(n, 3.0, 11));
    writefile("run.cfg", config("d.dat", 1000, true));
    const Outcome free = runchild(env);
    ASSERT_EQ(free.status, 0) << free.err;
    const double required = required_bytes(free.out);
    ASSERT_GT(required, 0) << free.out;

    int passed = 0, refused = 0, unloadable = 0;
    for (const rlim_t limit : limits) {
      SCOPED_TRACE("limit " + std::to_string(limit / MiB) + " MiB");
      const Outcome o = runchild(env, limit);
      if (o.status == 127 && o.err.find("error while loading shared libraries") != std::string::npos) {
        // Below the program's own libraries nothing of it runs: such a
        // limit lies under the sweep.
        EXPECT_EQ(passed + refused, 0) << "the program could not load above a limit where it ran";
        ++unloadable;
        continue;
      }
      if (o.status == 0) {
        // The same result on however many threads the limit leaves.
        EXPECT_EQ(timeless(o.result), timeless(free.result));
        ++passed;
        continue;
      }
      // What cannot fit stops before the work, with the figure it needs;
      // once a run fits, it fits at every larger limit.
      EXPECT_EQ(passed, 0) << "refused above a limit that held the run";
      EXPECT_EQ(o.status, 1);
      EXPECT_NE(o.err.find("Error - Insufficient RAM; memory allocation failed! Setting requires"), std::string::npos)
          << o.err;
      EXPECT_EQ(o.out.find(" ISim = 1\n"), std::string::npos) << o.out;
      EXPECT_TRUE(o.result.empty());
      ++refused;
    }
    // The sweep spans the boundary: every limit below half the figure stops,
    // and the run fits once the limit exceeds the figure by the program's
    // own few megabytes and its threads' stacks.
    ASSERT_GT(passed, 0);
    ASSERT_GT(refused, 0);
    EXPECT_GE(static_cast<double>(limits[unloadable + refused]), required);
    EXPECT_LE(static_cast<double>(limits[unloadable + refused]), 2 * required + static_cast<double>(32 * MiB));
    for (const rlim_t limit : limits)
      if (static_cast<double>(limit) < required / 2) {
        EXPECT_LT(limit, limits[unloadable + refused]);
      }
  }
}

TEST(ChildRun, ConsoleLinesReachAPipeWhileTheRunGoesOn) {
  ScratchDir scratch;
  // 5000 surrogates of 6000 points on one thread: a run of many seconds
  // whose progress lines (under 2 kB in all) would fit a block buffer.
  writefile("d.dat", ar1datafile(6000, 3.0, 13));
  writefile("run.cfg", config("d.dat", 5000, false));
  const Child c = start({"VESPRA_SEED=5", "VESPRA_THREADS=1"});
  ASSERT_GT(c.pid, 0);
  std::string out;
  bool open = true;
  while (open && (out.find("Required RAM =") == std::string::npos || out.find(" ISim = 1\n") == std::string::npos))
    open = readsome(c.out, out);
  // The lines came while the run was still going: it has not ended, and the
  // last progress line is still to come.
  int ws = 0;
  EXPECT_EQ(waitpid(c.pid, &ws, WNOHANG), 0);
  EXPECT_TRUE(open);
  EXPECT_NE(out.find(" Required RAM ="), std::string::npos) << out;
  EXPECT_NE(out.find(" ISim = 1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(" ISim = 5000\n"), std::string::npos) << out;
  kill(c.pid, SIGTERM);
  close(c.out);
  waitpid(c.pid, &ws, 0);
  EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM);
  EXPECT_FALSE(fs::exists("r.out"));
}

}  // namespace
}  // namespace vespra::test
