// SPDX-License-Identifier: MIT
#include "plot/rasterise.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "output/tempnames.h"
#include "plot/resultreader.h"

// Converts SVG text to PNG bytes by running rsvg-convert as a child process on files in a private
// temporary directory. rasterise blocks the termination signals, writes the picture, spawns the
// converter and leaves the waiting to waitfor, then reads the PNG back and, when a resolution is
// asked for, passes it through withresolution. The signals must be blocked before the directory
// exists, since waitfor collects them itself to clean up first.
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
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) throw PlotError("cannot create a temporary directory for the PNG");
    path_ = pattern;
  }
  ~TempDir() { remove(); }
  void remove() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, as a destructor needs; the
    // path cleared next makes a second call do nothing.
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
  // Without a newline, end is npos and substr returns the whole string.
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
    // Takes a pending signal without running its handler, which relies on the caller keeping term
    // blocked. A timeout returns -1, so the child is polled about every 20 ms.
    const int sig = sigtimedwait(&term, &info, &tick);
    if (sig <= 0) continue;
    ::kill(pid, SIGTERM);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Must come before the signal is let through: death by a signal runs no destructors.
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

std::string rasterise(const std::string& svg, const PngSize& size) {
  // The signals wait until the converter is running, so that they can end it.
  const sigset_t term = termination_set();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &term, &before);
  struct Restore {
    sigset_t mask;
    ~Restore() { sigprocmask(SIG_SETMASK, &mask, nullptr); }
  } restore{before};
  // Declared after restore and so destroyed before it: a signal still held back is delivered only
  // once the directory is gone.
  TempDir dir;
  const fs::path in = dir.path() / "picture.svg", out = dir.path() / "picture.png", err = dir.path() / "rsvg.txt";
  {
    std::ofstream f(in, std::ios::binary);
    f << svg;
    // Flushing brings a write error, such as a full disk, to light before the converter reads the
    // file.
    if (!f.flush()) throw PlotError("cannot write the picture for rsvg-convert");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {"rsvg-convert", "--format=png", "--output=" + out.string()};
  if (size.width > 0) args.push_back("--width=" + std::to_string(size.width));
  if (size.height > 0) args.push_back("--height=" + std::to_string(size.height));
  args.push_back(in.string());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change between here and the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The converter starts with the signal mask this process had.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // If the converter inherited the block, the SIGTERM sent by waitfor would stay pending in it.
  posix_spawnattr_setsigmask(&attr, &before);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "rsvg-convert", &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number instead of setting errno.
  if (rc == ENOENT) throw PlotError("--png needs rsvg-convert (Debian package librsvg2-bin), which is not on PATH");
  if (rc != 0) throw PlotError("cannot run rsvg-convert: " + std::generic_category().message(rc));
  const int status = waitfor(pid, term, dir);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string why = firstline(slurp(err));
    throw PlotError("rsvg-convert failed" + (why.empty() ? std::string() : ": " + why));
  }
  std::string png = slurp(out);
  // rfind from position 0 tests only the start; an empty or missing output file fails here too.
  if (png.rfind("\x89PNG\r\n\x1a\n", 0) != 0) throw PlotError("rsvg-convert wrote no PNG");
  return size.dpi > 0 ? withresolution(png, size.dpi) : png;
}

std::string withresolution(const std::string& png, double dpi) {
  // The signature, then IHDR: 4 bytes of length, 4 of type, 13 of data, 4 of CRC.
  constexpr std::size_t afterheader = 8 + 4 + 4 + 13 + 4;
  if (png.size() < afterheader || png.compare(12, 4, "IHDR") != 0) throw PlotError("rsvg-convert wrote no PNG");
  const auto be32 = [](std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  // For example, 300 dpi gives 300 / 0.0254 = 11811.02, stored as 11811.
  const auto perm = static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
  std::string body = "pHYs";
  be32(body, perm);
  be32(body, perm);
  body.push_back('\x01');  // the unit: the metre
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : body) {
    crc ^= c;
    // The subtraction yields a mask of all ones when the low bit is set and zero otherwise, so the
    // constant is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  std::string chunk;
  // The length counts the data alone, 4 + 4 + 1 = 9 bytes, while the CRC also covers the type.
  be32(chunk, 9);
  chunk += body;
  be32(chunk, crc ^ 0xFFFFFFFFu);
  return png.substr(0, afterheader) + chunk + png.substr(afterheader);
}

}  // namespace vespra::plot
