// SPDX-License-Identifier: MIT
#include "output/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "output/tempnames.h"

namespace vespra {

namespace {

constexpr int kMaxLinks = 40;               // as the kernel's own limit on link chains
constexpr std::size_t kBufferSize = 65536;  // one write(2) per this many bytes
constexpr std::size_t kMaxBaseInTemp = 120; // keeps the temporary's name within NAME_MAX

}  // namespace

std::string directory_of(const std::string& p) {
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

namespace {

std::string dir_of(const std::string& p) { return directory_of(p); }

std::string base_of(const std::string& p) {
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

unsigned current_umask() {
  const mode_t m = umask(0);
  umask(m);
  return static_cast<unsigned>(m);
}

std::string error_text(int err) { return std::strerror(err); }

// Eight hex digits that another process is unlikely to pick at the same time.
std::string random_suffix() {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(unpredictable_word()));
  return buf;
}

}  // namespace

std::uint32_t unpredictable_word() {
  std::uint32_t r = 0;
  if (getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    r = static_cast<std::uint32_t>(ts.tv_nsec) ^ (static_cast<std::uint32_t>(getpid()) << 16);
  }
  return r;
}

bool entry_exists(const std::string& name) {
  struct stat st {};
  return lstat(name.c_str(), &st) == 0;
}

namespace {

// The kernel's protected-symlinks rule: in a sticky world-writable directory
// (/tmp) a link is followed only when it belongs to the follower or to the
// directory's owner, so that another user's planted link cannot steer a
// write, also not root's.
bool may_follow(const std::string& linkpath, const struct stat& link) {
  struct stat dir {};
  if (stat(dir_of(linkpath).c_str(), &dir) != 0) return true;  // the lstat found it: cannot happen
  if (!(dir.st_mode & S_ISVTX) || !(dir.st_mode & S_IWOTH)) return true;
  return link.st_uid == geteuid() || link.st_uid == dir.st_uid;
}

// The standard descriptor (0-2) open for writing whose file `st` is, or -1.
int standard_stream(const struct stat& st) {
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat s {};
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) continue;
    if (fstat(fd, &s) == 0 && s.st_dev == st.st_dev && s.st_ino == st.st_ino) return fd;
  }
  return -1;
}

// Follows the symlinks of `path` (all of them with `followlinks`, else
// none) to the entry that is no link, or that does not exist. `st` holds
// that entry's lstat when `present`. Empty text, else why not.
std::string final_entry(std::string& path, bool followlinks, struct stat& st, bool& present, int& err) {
  present = false;
  const auto fail = [&err](int e) {
    err = e;
    return error_text(e);
  };
  for (int hops = 0;; ++hops) {
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::string() : fail(errno);
    present = true;
    if (!S_ISLNK(st.st_mode) || !followlinks) return "";
    if (hops == kMaxLinks) return fail(ELOOP);
    if (!may_follow(path, st))
      return "a symlink of another user in a sticky world-writable directory is not followed";
    char link[PATH_MAX];
    const ssize_t len = readlink(path.c_str(), link, sizeof link - 1);
    if (len <= 0) return fail(len < 0 ? errno : ENOENT);
    link[len] = '\0';
    path = link[0] == '/' ? std::string(link) : dir_of(path) + "/" + link;
    present = false;
  }
}

}  // namespace

std::string resolve_output(const std::string& name, bool followlinks, OutputTarget& target) {
  target = OutputTarget{};
  // A refusal for a system error keeps its errno beside the text.
  const auto fail = [&target](int e) {
    target.error = e;
    return error_text(e);
  };
  target.name = name;
  if (name.empty()) return "empty name";
  std::string path = name;
  struct stat st {};
  if (followlinks && stat(name.c_str(), &st) == 0) {
    // A name that leads to one of our own standard streams (/dev/stdout,
    // /proc/self/fd/1, the file that stdout was redirected to) is written
    // through it: a rename would take the place of the user's file and of
    // the console lines in it.
    if (const int fd = standard_stream(st); fd >= 0 && !S_ISDIR(st.st_mode)) {
      target.path = name;
      target.through = true;
      target.stream = fd;
      return "";
    }
    // A device or FIFO reached through links the kernel resolves itself
    // (/dev/stdout on a pipe names no file) is written in place.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      target.path = name;
      target.through = true;
      if (faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno);
      struct stat lst {};
      if (lstat(name.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && !may_follow(name, lst))
        return "a symlink of another user in a sticky world-writable directory is not followed";
      return "";
    }
  }
  bool present = false;
  if (const std::string why = final_entry(path, followlinks, st, present, target.error); !why.empty()) return why;
  target.path = path;
  target.mode = 0666u & ~current_umask();
  if (base_of(path).empty()) return fail(EISDIR);

  if (present) {
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (S_ISREG(st.st_mode)) {
      target.exists = true;
      target.mode = static_cast<unsigned>(st.st_mode) & 07777u;
      target.uid = st.st_uid;
      target.gid = st.st_gid;
      if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno);
    } else if (!S_ISLNK(st.st_mode)) {
      if (!followlinks) return "not a regular file";
      target.through = true;
      if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno);
      return "";
    }
  }
  // The temporary is created in the target's directory and renamed there.
  if (faccessat(AT_FDCWD, dir_of(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) return fail(errno);
  return "";
}

FileIdentity identify(const std::string& name, bool followlinks) {
  FileIdentity id;
  if (name.empty()) return id;
  const auto add_entry = [&id](const std::string& path) {
    struct stat dir {};
    const std::string base = base_of(path);
    if (base.empty() || stat(dir_of(path).c_str(), &dir) != 0) return;
    FileIdentity::Entry e{static_cast<unsigned long long>(dir.st_dev), static_cast<unsigned long long>(dir.st_ino), base};
    if (std::find(id.entries.begin(), id.entries.end(), e) == id.entries.end()) id.entries.push_back(std::move(e));
  };
  add_entry(name);
  struct stat st {};
  if (followlinks) {
    std::string path = name;
    bool present = false;
    int err = 0;
    if (final_entry(path, true, st, present, err).empty()) add_entry(path);
  }
  if ((followlinks ? stat(name.c_str(), &st) : lstat(name.c_str(), &st)) == 0) {
    id.exists = true;
    id.dev = static_cast<unsigned long long>(st.st_dev);
    id.ino = static_cast<unsigned long long>(st.st_ino);
  }
  return id;
}

bool same_identity(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists && b.exists && a.dev == b.dev && a.ino == b.ino) return true;
  for (const auto& e : a.entries)
    if (std::find(b.entries.begin(), b.entries.end(), e) != b.entries.end()) return true;
  return false;
}

namespace {

// The start of the temporaries' names of a file: ".BASE." (the base cut so
// that the whole name stays within NAME_MAX).
std::string temporary_stem(std::string_view base) {
  std::string stem = ".";
  stem.append(base.substr(0, std::min(base.size(), kMaxBaseInTemp)));
  stem.push_back('.');
  return stem;
}

// Opens a temporary found in `dfd` for the lock test; read and write, as NFS
// wants for an exclusive lock, else read-only. Never through a link, never
// blocking on a FIFO put there meanwhile.
int open_for_lock(int dfd, const char* name) {
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int fd = openat(dfd, name, O_RDWR | flags);
  return fd >= 0 || errno != EACCES ? fd : openat(dfd, name, O_RDONLY | flags);
}

}  // namespace

bool is_temporary_of(std::string_view entry, std::string_view base) {
  constexpr std::string_view tail = ".tmp";
  const std::string stem = temporary_stem(base);
  if (base.empty() || entry.size() != stem.size() + 8 + tail.size() || !entry.starts_with(stem) ||
      !entry.ends_with(tail))
    return false;
  const std::string_view hex = entry.substr(stem.size(), 8);
  return std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

int remove_stale_temporaries(const std::string& dir, std::span<const std::string> names) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  const int dfd = dirfd(d);
  // A writer locks its temporary right after creating it; one younger than
  // this may be in that instant.
  constexpr std::time_t kMinAge = 5;
  const std::time_t now = std::time(nullptr);
  while (const dirent* e = readdir(d)) {
    if (std::none_of(names.begin(), names.end(), [e](const std::string& n) { return is_temporary_of(e->d_name, n); }))
      continue;
    struct stat st {};
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        st.st_mtime > now - kMinAge)
      continue;
    const int fd = open_for_lock(dfd, e->d_name);
    if (fd < 0) continue;
    struct stat fst {};
    // A temporary whose writer is alive holds its lock. Where the lock
    // cannot be taken at all (a file system without locks), the writer's
    // could not be either: nothing tells a live temporary from a dead one,
    // and it stays.
    if (fstat(fd, &fst) == 0 && fst.st_dev == st.st_dev && fst.st_ino == st.st_ino &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && unlinkat(dfd, e->d_name, 0) == 0)
      ++removed;
    close(fd);
  }
  closedir(d);
  return removed;
}

SafeWriter::SafeWriter(OutputTarget target) : target_(std::move(target)) {
  if (target_.through && target_.stream >= 0) {
    // A copy of the descriptor shares its offset and its append mode.
    fd_ = fcntl(target_.stream, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) {
      fail(errno);
      return;
    }
  } else if (target_.through) {
    do fd_ = open(target_.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
      fail(errno);
      return;
    }
  } else {
    const std::string stem = temporary_stem(base_of(target_.path));
    // The temporary is made, renamed and removed relative to its directory,
    // so that a directory renamed meanwhile still gets the result, and a
    // signal still finds the temporary to remove.
    do dirfd_ = open(dir_of(target_.path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (dirfd_ < 0 && errno == EINTR);
    if (dirfd_ < 0) {
      fail(errno);
      return;
    }
    int err = 0;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      const std::string temp = stem + random_suffix() + ".tmp";
      TerminationBlock block;
      // Exclusive creation never opens an existing file, nor one through a link.
      fd_ = openat(dirfd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0) {
        err = errno;
        if (err == EEXIST || err == EINTR) continue;
        break;
      }
      // Held until the temporary is renamed or removed: a later run takes
      // an unlocked temporary of this pattern for one a dead run left. One
      // that another process holds already was taken for a dead run's (a
      // clock that makes it look old) and is given up for another name;
      // where the file system cannot lock, the clean-up cannot either and
      // leaves every temporary alone.
      if (flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd_);
        fd_ = -1;
        unlinkat(dirfd_, temp.c_str(), 0);
        err = EEXIST;
        continue;
      }
      if (!list_temporary(dirfd_, temp)) {
        close(fd_);
        fd_ = -1;
        unlinkat(dirfd_, temp.c_str(), 0);
        err = ENAMETOOLONG;
        break;
      }
      temp_ = temp;
    }
    if (fd_ < 0) {
      fail(err != 0 ? err : EEXIST);
      return;
    }
    // The replacement keeps the owner (when we may set it) and the mode of
    // the file it replaces.
    if (target_.exists && geteuid() == 0) {
      if (fchown(fd_, target_.uid, target_.gid) != 0) { /* the mode is what matters */ }
    }
    if (fchmod(fd_, target_.mode) != 0) fail(errno);
  }
  buf_.resize(kBufferSize);
}

SafeWriter::~SafeWriter() { discard(); }

std::string SafeWriter::reason() const { return error_ == 0 ? std::string() : error_text(error_); }

void SafeWriter::fail(int err) {
  if (error_ == 0) error_ = err != 0 ? err : EIO;
}

void SafeWriter::write(std::string_view data) {
  if (error_ != 0 || done_) return;
  while (!data.empty()) {
    if (used_ == buf_.size() && !flush()) return;
    const std::size_t n = std::min(data.size(), buf_.size() - used_);
    std::memcpy(buf_.data() + used_, data.data(), n);
    used_ += n;
    data.remove_prefix(n);
  }
}

void SafeWriter::write_pieces(std::span<const std::string> pieces) {
  if (error_ != 0 || done_) return;
  std::size_t total = 0;
  for (const std::string& p : pieces) total += p.size();
  if (total <= buf_.size() - used_) {
    for (const std::string& p : pieces) write(p);
    return;
  }
  // More than the buffer holds: what is buffered, then the pieces in place
  // with as few system calls as the kernel takes.
  if (!flush()) return;
  std::vector<iovec> iov;
  for (const std::string& p : pieces)
    if (!p.empty()) iov.push_back({const_cast<char*>(p.data()), p.size()});
  std::size_t first = 0;
  while (first < iov.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
    const ssize_t n = ::writev(fd_, iov.data() + first, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(n < 0 ? errno : EIO);
      return;
    }
    // Past what went out, which may end inside a piece.
    auto done = static_cast<std::size_t>(n);
    while (first < iov.size() && done >= iov[first].iov_len) done -= iov[first++].iov_len;
    if (done > 0) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + done;
      iov[first].iov_len -= done;
    }
  }
}

bool SafeWriter::flush() {
  if (error_ != 0 || fd_ < 0) return false;
  std::size_t off = 0;
  while (off < used_) {
    const ssize_t n = ::write(fd_, buf_.data() + off, used_ - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(n < 0 ? errno : EIO);
      used_ = 0;
      return false;
    }
    off += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return true;
}

bool SafeWriter::commit(Publish what, const std::function<void()>& at_rename) {
  if (done_) return ok();
  flush();
  if (fd_ >= 0) {
    // A result that was not on disk before its rename could be lost whole.
    if (!temp_.empty() && error_ == 0 && fsync(fd_) != 0) fail(errno);
    if (close(fd_) != 0 && errno != EINTR) fail(errno);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    TerminationBlock block;
    if (at_rename) at_rename();
    if (error_ == 0 && renameat(dirfd_, temp_.c_str(), dirfd_, base_of(target_.path).c_str()) != 0) fail(errno);
    if (error_ != 0) unlinkat(dirfd_, temp_.c_str(), 0);
    if (error_ == 0 && what == Publish::outcome) finish_regardless_of_signals();
    unlist_temporary(dirfd_, temp_);
  } else if (error_ == 0 && what == Publish::outcome) {
    finish_regardless_of_signals();
  }
  close_dir();
  done_ = true;
  return ok();
}

void SafeWriter::close_dir() {
  if (dirfd_ >= 0) close(dirfd_);
  dirfd_ = -1;
}

void SafeWriter::discard() {
  if (done_) return;
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    TerminationBlock block;
    unlinkat(dirfd_, temp_.c_str(), 0);
    unlist_temporary(dirfd_, temp_);
  }
  close_dir();
  done_ = true;
}

WriterStreambuf::int_type WriterStreambuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  w_.write(std::string_view(&ch, 1));
  return w_.ok() ? c : traits_type::eof();
}

std::streamsize WriterStreambuf::xsputn(const char* s, std::streamsize n) {
  w_.write(std::string_view(s, static_cast<std::size_t>(n)));
  return w_.ok() ? n : 0;
}

}  // namespace vespra
