// SPDX-License-Identifier: MIT
#include "driver/runfiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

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
  if (fd_ >= 0) close(fd_);  // releases the locks
}

namespace {

int open_retrying(const char* name, int flags, mode_t mode = 0) {
  int fd;
  do fd = open(name, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// The byte ranges of the run lock on the directory, one byte each. A run
// has a random 32-bit id; while it takes its number it holds the byte
// kChoosing + id, and from then on, until it ends, the byte
// kNumbers + number * kIds + id.
constexpr off_t kIds = off_t{1} << 32;
constexpr off_t kChoosing = off_t{1} << 40;
constexpr off_t kNumbers = off_t{1} << 41;
constexpr off_t kEnd = std::numeric_limits<off_t>::max();
constexpr std::int64_t kMaxNumber = (kEnd - kNumbers) / kIds - 1;
// How often a waiting run looks again.
constexpr long kPollNanoseconds = 25'000'000;
// More locks than this in the run's ranges are not those of runs.
constexpr std::size_t kMaxLocks = 100000;

bool set_byte(int fd, short type, off_t at) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// The bytes of [lo, hi) that other open file descriptions hold locked (a
// lock of ours never shows). One query finds one lock; the parts of the
// range on either side of it are asked again. False on an error (errno),
// or with `foreign` set for a lock that is not one byte, which no run
// takes and which could hide those of runs.
bool locked_bytes(int fd, off_t lo, off_t hi, std::vector<off_t>& bytes, bool& foreign) {
  bytes.clear();
  foreign = false;
  std::vector<std::pair<off_t, off_t>> todo{{lo, hi}};
  while (!todo.empty()) {
    const auto [a, b] = todo.back();
    todo.pop_back();
    if (a >= b) continue;
    struct flock fl {};
    fl.l_type = F_WRLCK;  // what conflicts with a write lock: every lock
    fl.l_whence = SEEK_SET;
    fl.l_start = a;
    fl.l_len = b - a;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    if (fl.l_type == F_UNLCK) continue;
    if (fl.l_len != 1 || bytes.size() == kMaxLocks) {
      foreign = true;
      return true;
    }
    bytes.push_back(fl.l_start);
    todo.emplace_back(a, fl.l_start);
    todo.emplace_back(fl.l_start + 1, b);
  }
  return true;
}

void pause_a_moment() {
  const timespec ts{0, kPollNanoseconds};
  nanosleep(&ts, nullptr);
}

}  // namespace

void RunLock::say_waiting(std::ostream& err, bool foreign) {
  bool& said = foreign ? said_foreign_ : said_;
  if (said) return;
  said = true;
  writefmt(err, "(A)", {foreign ? "vespra: another program holds a byte-range lock on this directory, which hides the "
                                  "runs' locks; waiting for it to let go"
                                : "vespra: another run is using this directory; waiting for it to finish"});
  err.flush();
}

int RunLock::take_turn(std::ostream& err) {
  std::vector<off_t> bytes;
  bool foreign = false;
  for (;;) {
    // The doorway: with the choosing byte held, a number one above every
    // number held.
    const std::uint32_t id = unpredictable_word();
    const off_t choosing = kChoosing + static_cast<off_t>(id);
    if (!set_byte(fd_, F_RDLCK, choosing)) return errno == EINTR ? -1 : 0;
    if (!locked_bytes(fd_, kNumbers, kEnd, bytes, foreign)) return -1;
    std::int64_t number = 1;
    for (const off_t b : bytes) number = std::max<std::int64_t>(number, (b - kNumbers) / kIds + 1);
    if (number > kMaxNumber) {
      errno = ENOLCK;
      return -1;
    }
    const off_t mine = kNumbers + static_cast<off_t>(number) * kIds + static_cast<off_t>(id);
    if (!set_byte(fd_, F_RDLCK, mine)) return -1;
    if (!set_byte(fd_, F_UNLCK, choosing)) return -1;
    // The turn comes when no run is taking a number and none holds a
    // smaller one (number, then id); a run that came later takes a larger.
    bool clash = false;
    for (;;) {
      if (!locked_bytes(fd_, kChoosing, kChoosing + kIds, bytes, foreign)) return -1;
      if (bytes.empty() && !foreign) {
        if (!locked_bytes(fd_, kNumbers, kEnd, bytes, foreign)) return -1;
        if (!foreign) {
          bool first = true;
          for (const off_t b : bytes) {
            // Another run with the same id: both take new ones.
            if ((b - kNumbers) % kIds == static_cast<off_t>(id)) clash = true;
            if (b < mine) first = false;
          }
          if (clash) break;
          if (first) return 1;
        }
      }
      say_waiting(err, foreign);
      pause_a_moment();
    }
    if (!set_byte(fd_, F_UNLCK, mine)) return -1;
  }
}

std::string RunLock::acquire(std::ostream& err) {
  fd_ = open_retrying(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ >= 0) {
    const int got = take_turn(err);
    if (got == 1) return "";
    if (got < 0) return std::strerror(errno);
    close(fd_);
  }
  // A directory that cannot be opened for reading (mode 0300) or a file
  // system that cannot lock a directory: the lock file. Opened without
  // blocking (a FIFO of that name must not hang the run) and never through
  // a link; read and write, as NFS wants for an exclusive lock, else
  // read-only, which lets a user lock a file another user made.
  const int flags = O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  fd_ = open_retrying(kLockName, O_RDWR | flags, 0666);
  if (fd_ < 0 && errno == EACCES) fd_ = open_retrying(kLockName, O_RDONLY | flags, 0666);
  const std::string what = std::string(kLockName) + ": ";
  if (fd_ < 0) return what + std::strerror(errno);
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return what + "not a regular file";
  int rc = flock(fd_, LOCK_EX | LOCK_NB);
  if (rc == 0) return "";
  if (errno != EWOULDBLOCK) return what + std::strerror(errno);
  say_waiting(err, false);
  do rc = flock(fd_, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  return rc == 0 ? "" : std::strerror(errno);
}

}  // namespace vespra
