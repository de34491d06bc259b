#include "plot/rasterise.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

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
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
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

}  // namespace

std::string rasterise(const std::string& svg) {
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
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "rsvg-convert", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == ENOENT) throw PlotError("--png needs rsvg-convert (Debian package librsvg2-bin), which is not on PATH");
  if (rc != 0) throw PlotError("cannot run rsvg-convert: " + std::generic_category().message(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw PlotError("cannot wait for rsvg-convert");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string why = firstline(slurp(err));
    throw PlotError("rsvg-convert failed" + (why.empty() ? std::string() : ": " + why));
  }
  std::string png = slurp(out);
  if (png.rfind("\x89PNG\r\n\x1a\n", 0) != 0) throw PlotError("rsvg-convert wrote no PNG");
  return png;
}

}  // namespace vespra::plot
