// SPDX-License-Identifier: MIT
#include "driver/standardstreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <string>
#include <vector>

namespace vespra {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on link chains

// The components of a path, without empty ones and ".".
std::deque<std::string> components(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    std::string part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    at = slash + 1;
  }
  return parts;
}

bool same_entry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

unsigned closed_standard_descriptors() {
  unsigned closed = 0;
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) closed |= 1u << fd;
  return closed;
}

int closed_descriptor_named(const std::string& name, unsigned closed) {
  if ((closed & 7u) == 0 || name.empty()) return -1;
  // The process's descriptor directory, also as its calling thread's.
  std::vector<struct stat> fddirs;
  for (const char* dir : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    struct stat st {};
    if (stat(dir, &st) == 0) fddirs.push_back(st);
  }
  if (fddirs.empty()) return -1;

  // The name resolved a component at a time, every link followed, so that
  // `dir` never holds a link and ".." is the parent of what it names.
  std::deque<std::string> rest = components(name);
  std::string dir = name[0] == '/' ? "/" : ".";
  for (int hops = 0; !rest.empty();) {
    const std::string part = rest.front();
    rest.pop_front();
    const std::string entry = (dir == "/" ? dir : dir + "/") + part;
    struct stat st {};
    if (lstat(entry.c_str(), &st) != 0) return -1;
    if (!S_ISLNK(st.st_mode)) {
      dir = entry;
      continue;
    }
    // A link in the descriptor directory is that descriptor.
    struct stat parent {};
    if (stat(dir.c_str(), &parent) == 0) {
      for (const struct stat& fddir : fddirs) {
        if (!same_entry(parent, fddir)) continue;
        for (int fd = 0; fd <= 2; ++fd)
          if ((closed & (1u << fd)) != 0 && part == std::to_string(fd)) return fd;
        return -1;
      }
    }
    if (++hops > kMaxLinks) return -1;
    char link[PATH_MAX];
    const ssize_t len = readlink(entry.c_str(), link, sizeof link - 1);
    if (len <= 0) return -1;
    const std::string target(link, static_cast<std::size_t>(len));
    std::deque<std::string> parts = components(target);
    rest.insert(rest.begin(), parts.begin(), parts.end());
    if (target[0] == '/') dir.assign(1, '/');
  }
  return -1;
}

}  // namespace vespra
