#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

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

}  // namespace
}  // namespace vespra
