// SPDX-License-Identifier: MIT
#include "plot/rasterise.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "output/tempnames.h"
#include "plot/resultreader.h"

extern char** environ;

namespace vespra::plot {

namespace {

namespace fs = std::filesystem;

// A private directory for the converter's input, output and messages,
// removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vespra-plot.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw PlotError("cannot create a temporary directory for the PNG");
    path_ = pattern;
  }
  ~TempDir() { remove(); }
  void remove() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
    path_.clear();
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string firstline(const std::string& s) {
  const auto end = s.find('\n');
  return s.substr(0, end);
}

// Waits for the converter. A termination signal meanwhile ends the
// converter and removes the directory before the signal ends this process,
// so that neither outlives it.
int waitfor(pid_t pid, const sigset_t& term, TempDir& dir) {
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    if (got < 0 && errno != EINTR) throw PlotError("cannot wait for rsvg-convert");
    const timespec tick{0, 20'000'000};
    siginfo_t info{};
    const int sig = sigtimedwait(&term, &info, &tick);
    if (sig <= 0) continue;
    ::kill(pid, SIGTERM);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    dir.remove();
    // The signal again, now unblocked: the process ends by it.
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::raise(sig);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
  }
}

}  // namespace

std::string rasterise(const std::string& svg) {
  // The signals wait until the converter is running, so that they can end it.
  const sigset_t term = termination_set();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &term, &before);
  struct Restore {
    sigset_t mask;
    ~Restore() { sigprocmask(SIG_SETMASK, &mask, nullptr); }
  } restore{before};
  TempDir dir;
  const fs::path in = dir.path() / "picture.svg", out = dir.path() / "picture.png", err = dir.path() / "rsvg.txt";
  {
    std::ofstream f(in, std::ios::binary);
    f << svg;
    if (!f.flush()) throw PlotError("cannot write the picture for rsvg-convert");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string a0 = "rsvg-convert", a1 = "--format=png", a2 = "--output=" + out.string(), a3 = in.string();
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  // The converter starts with the signal mask this process had.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &before);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "rsvg-convert", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc == ENOENT) throw PlotError("--png needs rsvg-convert (Debian package librsvg2-bin), which is not on PATH");
  if (rc != 0) throw PlotError("cannot run rsvg-convert: " + std::generic_category().message(rc));
  const int status = waitfor(pid, term, dir);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string why = firstline(slurp(err));
    throw PlotError("rsvg-convert failed" + (why.empty() ? std::string() : ": " + why));
  }
  std::string png = slurp(out);
  if (png.rfind("\x89PNG\r\n\x1a\n", 0) != 0) throw PlotError("rsvg-convert wrote no PNG");
  return png;
}

}  // namespace vespra::plot
