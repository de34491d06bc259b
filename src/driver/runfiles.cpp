#include "driver/runfiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output/linewriter.h"

namespace vespra {

void stop_on_run_file(const Items& items, bool is_log) {
  if (!is_log) stoplog(items);
  const std::string line = freeline(items);
  throw InputIsLogStop(line.substr(line.find_first_not_of(' ')), {line});
}

RunLock::~RunLock() {
  if (fd_ >= 0) close(fd_);  // releases the lock
}

std::string RunLock::acquire(std::ostream& err) {
  // Read-only suffices for flock, and lets a user lock a file another user made.
  do fd_ = open(kLockName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return std::strerror(errno);
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return "";
  if (errno != EWOULDBLOCK) return std::strerror(errno);
  writefmt(err, "(A)", {std::string("vespra: another run is using this directory (") + kLockName +
                            " is locked); waiting for it to finish"});
  err.flush();
  int rc;
  do rc = flock(fd_, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  return rc == 0 ? "" : std::strerror(errno);
}

}  // namespace vespra
