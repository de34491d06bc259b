// SPDX-License-Identifier: MIT
#include "driver/runfiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output/atomicfile.h"
#include "output/linewriter.h"

namespace vespra {

void stop_on_run_file(const Items& items, bool is_log) {
  if (!is_log) stoplog(items);
  const std::string line = freeline(items);
  throw InputIsLogStop(line.substr(line.find_first_not_of(' ')), {line});
}

void remove_stale_temporaries_in(const std::string& dir, std::span<const std::string> names, std::ostream& err) {
  const int n = remove_stale_temporaries(dir, names);
  if (n == 0) return;
  const std::string line = freeline(
      {"vespra: removed", n,
       n == 1 ? "stale temporary file left by an interrupted run" : "stale temporary files left by interrupted runs"});
  writefmt(err, "(A)", {line.substr(1)});
}

RunLock::~RunLock() {
  if (fd_ >= 0) close(fd_);  // releases the lock
}

namespace {

int open_retrying(const char* name, int flags, mode_t mode = 0) {
  int fd;
  do fd = open(name, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string RunLock::acquire(std::ostream& err) {
  fd_ = open_retrying(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int rc = fd_ < 0 ? -1 : flock(fd_, LOCK_EX | LOCK_NB);
  if (rc != 0 && (fd_ < 0 || errno != EWOULDBLOCK)) {
    // A directory that cannot be opened for reading (mode 0300) or a file
    // system that cannot lock a directory: the lock file. Opened without
    // blocking (a FIFO of that name must not hang the run) and never through
    // a link; read and write, as NFS wants for an exclusive lock, else
    // read-only, which lets a user lock a file another user made.
    if (fd_ >= 0) close(fd_);
    const int flags = O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    fd_ = open_retrying(kLockName, O_RDWR | flags, 0666);
    if (fd_ < 0 && errno == EACCES) fd_ = open_retrying(kLockName, O_RDONLY | flags, 0666);
    const std::string what = std::string(kLockName) + ": ";
    if (fd_ < 0) return what + std::strerror(errno);
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return what + "not a regular file";
    rc = flock(fd_, LOCK_EX | LOCK_NB);
    if (rc != 0 && errno != EWOULDBLOCK) return what + std::strerror(errno);
  }
  if (rc == 0) return "";
  writefmt(err, "(A)", {"vespra: another run is using this directory; waiting for it to finish"});
  err.flush();
  do rc = flock(fd_, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  return rc == 0 ? "" : std::strerror(errno);
}

}  // namespace vespra
