// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/atomicfile.h"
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

// A temporary of the writer's pattern that no writer holds is stale; one a
// living writer holds, one a few seconds old, a look-alike of another
// pattern, and a link stay.
TEST(AtomicFile, StaleTemporariesAreThoseNoWriterHolds) {
  ScratchDir dir;
  for (const char* name : {".r.out.0123abcd.tmp", ".x.ffffffff.tmp", ".r.out.0123ABCD.tmp", ".r.out.0123abc.tmp",
                           "r.out.0123abcd.tmp", ".r.out.0123abcd.tmpx"}) {
    writefile(name, "old");
    fs::last_write_time(name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  writefile(".young.00000000.tmp", "just created, perhaps not locked yet");
  fs::create_symlink("elsewhere", ".l.00000000.tmp");
  OutputTarget t;
  ASSERT_EQ(resolve_output("live.out", false, t), "");
  SafeWriter live(t);
  ASSERT_TRUE(live.ok());
  EXPECT_EQ(entries("."), 9);
  EXPECT_EQ(remove_stale_temporaries("."), 2);
  EXPECT_FALSE(fs::exists(".r.out.0123abcd.tmp"));
  EXPECT_FALSE(fs::exists(".x.ffffffff.tmp"));
  EXPECT_EQ(entries("."), 7);
  EXPECT_TRUE(live.commit());
  EXPECT_EQ(readfile("live.out"), "");
}

}  // namespace
}  // namespace vespra
