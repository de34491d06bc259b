// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/atomicfile.h"
#include "output/tempnames.h"
#include "support/testsupport.h"

namespace vespra {
namespace {

namespace fs = std::filesystem;
using test::readfile;
using test::ScratchDir;
using test::writefile;

// Writes `content` to `target` whole, as the program writes its files; a
// symlink at `target` is replaced itself. False when it could not be written.
bool write_atomically(const std::string& target, std::string_view content) {
  OutputTarget resolved;
  if (!resolve_output(target, false, resolved).empty()) return false;
  SafeWriter out(resolved);
  out.write(content);
  return out.commit();
}

std::ptrdiff_t entries(const fs::path& dir) {
  return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
}

TEST(AtomicFile, WritesANewFileAndReplacesAnOldOne) {
  ScratchDir dir;
  ASSERT_TRUE(write_atomically("out.txt", "first\n"));
  EXPECT_EQ(readfile("out.txt"), "first\n");
  ASSERT_TRUE(write_atomically("out.txt", "second\nline\n"));
  EXPECT_EQ(readfile("out.txt"), "second\nline\n");
  ASSERT_TRUE(write_atomically("empty.txt", ""));
  EXPECT_EQ(readfile("empty.txt"), "");
  EXPECT_EQ(entries("."), 2);  // no temporary left
}

// Pieces written at once arrive whole and in order: a few that fit the
// buffer, and many more (more than one system call takes) of every size
// from nothing to many buffers, behind what was buffered before.
TEST(AtomicFile, PiecesArriveWholeAndInOrder) {
  ScratchDir dir;
  OutputTarget target;
  ASSERT_EQ(resolve_output("out.txt", false, target), "");
  SafeWriter out(target);
  std::string want;
  std::size_t size = 0;
  const auto pieces = [&want, &size](std::size_t count, std::size_t most) {
    std::vector<std::string> p;
    for (std::size_t i = 0; i < count; ++i) {
      size = (size * 7919 + 13) % (most + 1);
      std::string piece(size, static_cast<char>('a' + i % 26));
      for (std::size_t k = 0; k < piece.size(); k += 61) piece[k] = '\n';
      want += piece;
      p.push_back(std::move(piece));
    }
    return p;
  };
  out.write("a line before\n");
  want += "a line before\n";
  out.write_pieces(pieces(5, 100));
  out.write_pieces(pieces(3000, 300));
  out.write_pieces(pieces(40, 200000));
  out.write_line("a line after");
  want += "a line after\n";
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(readfile("out.txt"), want);
  EXPECT_EQ(entries("."), 1);
}

TEST(AtomicFile, FailureLeavesTheTargetAndNoTemporary) {
  ScratchDir dir;
  // A directory that is not empty cannot be replaced by the rename.
  fs::create_directory("taken");
  writefile("taken/keep", "x");
  EXPECT_FALSE(write_atomically("taken", "content\n"));
  EXPECT_TRUE(fs::is_directory("taken"));
  EXPECT_EQ(readfile("taken/keep"), "x");
  EXPECT_EQ(entries("."), 1);
  // A directory that does not exist gets no file at all.
  EXPECT_FALSE(write_atomically("nowhere/out.txt", "content\n"));
  EXPECT_FALSE(fs::exists("nowhere"));
}

// Names compared as places: every spelling of one directory entry is the
// same whether or not the file exists; different entries differ, also when
// a link at one of them points at the other.
TEST(AtomicFile, IdentityIsTheResolvedEntryWhetherOrNotItExists) {
  ScratchDir dir;
  fs::create_directory("sub");
  fs::create_directory_symlink(".", "d");
  fs::create_symlink("vespra.log", "dangling");
  fs::create_symlink("sub/../target", "upward");
  writefile("other", "x");
  fs::create_symlink("other", "tolog");
  const struct {
    const char* a;
    bool followa;
    const char* b;
    bool followb;
    bool same;
  } cases[] = {
      {"vespra.log", true, "vespra.log", false, true},
      {"d/vespra.log", true, "vespra.log", false, true},
      {"./d/d/vespra.log", true, "vespra.log", false, true},
      {"/proc/self/cwd/vespra.log", true, "vespra.log", false, true},
      {"dangling", true, "vespra.log", false, true},
      {"sub/../vespra.log", true, "vespra.log", false, true},
      {"upward", true, "target", true, true},
      {"sub/vespra.log", true, "vespra.log", false, false},
      {"vespra.log.tmp", true, "vespra.log", false, false},
      // A link at the fixed name is replaced, not followed: its target is
      // another place; the link itself is the same place.
      {"other", true, "tolog", false, false},
      {"tolog", true, "tolog", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(same_identity(identify(c.a, c.followa), identify(c.b, c.followb)), c.same);
  }
  // The same again once the file exists.
  writefile("vespra.log", "log");
  EXPECT_TRUE(same_identity(identify("d/vespra.log", true), identify("vespra.log", false)));
  EXPECT_TRUE(same_identity(identify("dangling", true), identify("vespra.log", false)));
}

// A temporary that a writer left when its process ended without removing it
// (SIGKILL, a crash): made by a child that exits with the writer open.
// Returns the temporary's name.
std::string temporary_of_a_dead_writer(const std::string& target) {
  std::vector<std::string> old;
  for (const auto& e : fs::directory_iterator(".")) old.push_back(e.path().filename().string());
  const pid_t child = fork();
  if (child == 0) {
    OutputTarget t;
    if (!resolve_output(target, false, t).empty()) _exit(2);
    const SafeWriter w(t);
    _exit(w.ok() ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const auto& e : fs::directory_iterator("."))
    if (std::find(old.begin(), old.end(), e.path().filename().string()) == old.end()) return e.path().filename();
  ADD_FAILURE() << "the writer left no temporary";
  return "";
}

// The clean-up removes only the temporaries of the names it is given (the
// run's own files), and of those only the user's that are old and that no
// living writer holds.
TEST(AtomicFile, StaleTemporariesAreTheRunsOwnThatNoWriterHolds) {
  ScratchDir dir;
  const std::string longname(200, 'n');
  const std::vector<std::string> names = {"r.out", "vespra.log", "TimeSeries.avg", longname};
  enum State { old, young, locked, foreign, link };
  const struct {
    std::string name;
    State state;
    bool removed;
  } cases[] = {
      {".r.out.0123abcd.tmp", old, true},
      {".vespra.log.89abcdef.tmp", old, true},
      {".TimeSeries.avg.0000abcd.tmp", old, true},
      {".r.out.11111111.tmp", young, false},
      {".r.out.22222222.tmp", locked, false},
      {".r.out.33333333.tmp", foreign, false},
      {".r.out.44444444.tmp", link, false},
      // Names the run could not have made.
      {".thesis.tex.0badf00d.tmp", old, false},
      {".x.ffffffff.tmp", old, false},
      {".r.0123abcd.tmp", old, false},
      {".r.out.x.0123abcd.tmp", old, false},
      {".r.out.0123ABCD.tmp", old, false},
      {".r.out.0123abc.tmp", old, false},
      {".r.out.0123abcde.tmp", old, false},
      {"r.out.0123abcd.tmp", old, false},
      {".r.out.0123abcd.tmpx", old, false},
      {"." + longname + ".0123abcd.tmp", old, false},  // the writer cuts a long name
  };
  // Only root can give a file to another user.
  const bool root = geteuid() == 0;
  std::vector<int> held;
  for (const auto& c : cases) {
    if (c.state == foreign && !root) continue;
    if (c.state == link) {
      fs::create_symlink("elsewhere", c.name);
      continue;
    }
    writefile(c.name, "not the run's own\n");
    if (c.state != young) fs::last_write_time(c.name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    if (c.state == locked) {
      held.push_back(open(c.name.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(flock(held.back(), LOCK_EX | LOCK_NB), 0);
    }
    if (c.state == foreign) {
      ASSERT_EQ(lchown(c.name.c_str(), 65534, 65534), 0);
    }
  }
  // Those a dead writer left, also of a name longer than the temporaries keep.
  std::vector<std::string> dead = {temporary_of_a_dead_writer("r.out"), temporary_of_a_dead_writer(longname)};
  for (const auto& d : dead) fs::last_write_time(d, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  // One a living writer holds.
  OutputTarget t;
  ASSERT_EQ(resolve_output("r.out", false, t), "");
  SafeWriter live(t);
  ASSERT_TRUE(live.ok());
  const std::ptrdiff_t all = entries(".");

  int want = 2;
  for (const auto& c : cases) want += c.removed ? 1 : 0;
  EXPECT_EQ(remove_stale_temporaries(".", names), want);
  for (const auto& c : cases) {
    if (c.state == foreign && !root) continue;
    EXPECT_EQ(fs::exists(fs::symlink_status(c.name)), !c.removed) << c.name;
  }
  for (const auto& d : dead) EXPECT_FALSE(fs::exists(d)) << d;
  EXPECT_EQ(entries("."), all - want);
  EXPECT_TRUE(live.commit());
  EXPECT_EQ(readfile("r.out"), "");
  for (int fd : held) close(fd);
}

// A termination signal around the result's rename: the status of the process
// tells which file is there. Killed by the signal: the old one (whatever was
// at the name) and no temporary; exit 0: the new one. Each case runs in a
// child with the program's signal handlers; a signal raised while the
// writer blocks the signals around the rename is held over it.
TEST(AtomicFile, SignalAroundTheRenameLeavesAStatusThatNamesTheFile) {
  using Publish = SafeWriter::Publish;
  enum When { before_commit, over_rename, over_failed_rename, after_commit };
  const struct {
    const char* what;
    When when;
    Publish publish;
    int killedby;     // the signal that ends the child, 0 when it exits 0
    bool newresult;   // r.out holds the new content
  } cases[] = {
      {"a signal before the commit ends the run with the old file", before_commit, Publish::outcome, SIGTERM, false},
      {"a signal held over the result's rename lets the run finish", over_rename, Publish::outcome, 0, true},
      {"a signal held over a rename that fails ends the run", over_failed_rename, Publish::outcome, SIGTERM, false},
      {"a signal held over a rename of a file that is not the outcome ends the run", over_rename, Publish::file,
       SIGHUP, true},
      {"a signal after the outcome ends nothing and the next file is still written", after_commit, Publish::outcome, 0,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writefile("r.out", "old\n");
    const int sig = c.killedby != 0 ? c.killedby : SIGTERM;
    const pid_t child = fork();
    if (child == 0) {
      install_signal_handlers();
      OutputTarget t;
      if (!resolve_output("r.out", false, t).empty()) _exit(2);
      SafeWriter w(t);
      w.write("new\n");
      if (c.when == before_commit) raise(sig);
      const bool committed = w.commit(c.publish, [&c, sig] {
        if (c.when == after_commit || c.when == before_commit) return;
        raise(sig);
        if (c.when == over_failed_rename) {
          // A directory that is not empty takes the name: the rename fails.
          fs::remove("r.out");
          fs::create_directory("r.out");
          writefile("r.out/keep", "x");
        }
      });
      if (c.when == after_commit) {
        raise(sig);
        OutputTarget logt;
        if (!resolve_output("next.log", false, logt).empty()) _exit(5);
        SafeWriter log(logt);
        log.write("log\n");
        if (!log.commit()) _exit(6);
      }
      _exit(committed && signal_after_finish() == sig ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.killedby != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.killedby) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    if (c.when == over_failed_rename) {
      EXPECT_EQ(readfile("r.out/keep"), "x");
    } else {
      EXPECT_EQ(readfile("r.out"), c.newresult ? "new\n" : "old\n");
    }
    EXPECT_EQ(entries("."), c.when == after_commit ? 2 : 1);  // no temporary left
    if (c.when == after_commit) {
      EXPECT_EQ(readfile("next.log"), "log\n");
    }
  }
}

}  // namespace
}  // namespace vespra
