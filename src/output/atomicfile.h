// SPDX-License-Identifier: MIT
// Writing files of the run into a directory that also holds files that are
// not the run's own. A regular file is published whole: the content goes to a
// new temporary beside the target (unique name, exclusive creation, never
// through a link), which a rename then puts in the target's place, so that a
// reader sees the old file or the new one, never a part of either. A device
// or FIFO is written in place; a symlink is followed only when asked to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace vespra {

// Where and how one file of the run is written.
struct OutputTarget {
  std::string name;      // the name as given
  std::string path;      // the file written: `name`, or the final target of its symlinks when they are followed
  bool through = false;  // an existing file that is not a regular file (a device, a FIFO): written in place
  int stream = -1;       // through one of the process's standard descriptors (0-2) that is this file
  bool exists = false;   // a regular file exists at `path` and is replaced
  unsigned mode = 0;     // the permission bits the file gets (those of the file it replaces)
  unsigned uid = 0, gid = 0;
  int error = 0;         // when resolve_output refuses for a system error: its errno (else 0)
};

// Resolves `name` into `target`. With `followlinks` a symlink is followed to
// its final target, which is replaced (or created when absent) and a
// non-regular file is written through; a name that leads to the file of one
// of the process's own standard descriptors is written through that
// descriptor, at its offset (appending where it appends). Without
// `followlinks` a symlink at `name` is replaced itself and any other
// non-regular file is refused. A symlink in a sticky world-writable
// directory is followed only when it belongs to this user or to the
// directory's owner, as the kernel's protected-symlinks rule has it. Returns
// an empty text when the file can be written, else the reason why not (a
// directory, no write permission for the file or its directory, a loop of
// links). Permissions are checked as the kernel will check them.
std::string resolve_output(const std::string& name, bool followlinks, OutputTarget& target);

// What a file name stands for when two names are compared: the directory
// entry it is given as and the entry its symlinks lead to (when
// `followlinks`), each as the directory's device and inode with the final
// name, so that another spelling of the same place (a link to the
// directory, /proc/self/cwd, a bind mount) compares equal whether or not the
// file exists; and the file there when it exists.
struct FileIdentity {
  struct Entry {
    unsigned long long dev = 0, ino = 0;
    std::string name;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries;
  bool exists = false;
  unsigned long long dev = 0, ino = 0;  // the file, when it exists
};
FileIdentity identify(const std::string& name, bool followlinks);
// Whether writing one of the names could replace or remove the other.
bool same_identity(const FileIdentity& a, const FileIdentity& b);

// Whether `name` exists as anything, a dangling symlink included.
bool entry_exists(const std::string& name);

// Whether the directory entry `entry` is a name SafeWriter gives the
// temporaries of a file of base name `base`: ".BASE.XXXXXXXX.tmp", with
// eight lower-case hex digits (the base cut as the writer cuts it).
bool is_temporary_of(std::string_view entry, std::string_view base);

// Removes from `dir` the temporaries of the files of base names `names`
// (is_temporary_of) that are regular files of this user, some seconds old,
// and that no living process writes: each writer holds a lock on its
// temporary, and one this call cannot lock stays, also where the file system
// cannot lock at all. Those are the temporaries of a run ended by SIGKILL or
// a crash. Returns how many it removed.
int remove_stale_temporaries(const std::string& dir, std::span<const std::string> names);

// Thirty-two bits that another process is unlikely to pick at the same time
// (for names and ids that must not clash).
std::uint32_t unpredictable_word();

// The directory part of a path ("." when it has none).
std::string directory_of(const std::string& path);

// Writes one file. Every failure is kept (the first errno) and ends further
// writing; commit() then leaves the target as it was.
class SafeWriter {
 public:
  // Creates the temporary (or opens a through target); check ok().
  explicit SafeWriter(OutputTarget target);
  ~SafeWriter();  // discards when not committed
  SafeWriter(const SafeWriter&) = delete;
  SafeWriter& operator=(const SafeWriter&) = delete;

  bool ok() const { return error_ == 0; }
  int error() const { return error_; }  // the first errno, 0 while nothing failed
  // What failed, as a text for a diagnostic ("" while nothing failed).
  std::string reason() const;
  const OutputTarget& target() const { return target_; }

  void write(std::string_view data);
  // The pieces one after the other; what does not fit the buffer is
  // written from the pieces themselves, not copied.
  void write_pieces(std::span<const std::string> pieces);
  void write_line(std::string_view line) {
    write(line);
    write("\n");
  }
  // Writes out what is buffered; false after any failure.
  bool flush();
  // What putting the file in place means for the run.
  enum class Publish {
    file,     // one of its files
    outcome,  // its outcome: once in place, a termination signal ends the process no more
  };
  // Flushes, closes and puts the file in place (rename over the target).
  // False after any failure; the temporary is then removed. With
  // Publish::outcome a successful rename (for a through target: the last
  // write) calls finish_regardless_of_signals, in the same instant with the
  // termination signals blocked, so that a signal that arrives around it
  // either removes the temporary and ends the process with the old file in
  // place, or finds the new file there and ends nothing. `at_rename` is
  // called with the signals blocked just before the rename (tests use it to
  // hold a signal over the rename).
  bool commit(Publish what = Publish::file, const std::function<void()>& at_rename = {});
  // Closes and removes the temporary; a through target keeps what was written.
  void discard();

 private:
  void fail(int err);

  void close_dir();

  OutputTarget target_;
  std::string temp_;  // the temporary's name in its directory, empty for a through target
  int dirfd_ = -1;    // the target's directory, for the temporary
  int fd_ = -1;
  int error_ = 0;
  bool done_ = false;
  std::vector<char> buf_;
  std::size_t used_ = 0;
};

// A stream buffer that hands everything to a SafeWriter (which buffers).
class WriterStreambuf : public std::streambuf {
 public:
  explicit WriterStreambuf(SafeWriter& w) : w_(w) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override { return w_.flush() ? 0 : -1; }

 private:
  SafeWriter& w_;
};

}  // namespace vespra
