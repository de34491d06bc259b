// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "driver/standardstreams.h"
#include "support/testsupport.h"

namespace vespra {
namespace {

namespace fs = std::filesystem;

// Looks up a table of paths, each with a mask of closed descriptors, and expects the descriptor a
// path leads to if its bit is set, otherwise -1.
TEST(StandardStreams, EverySpellingOfAClosedDescriptorIsFound) {
  test::ScratchDir scratch;
  fs::create_directory("sub");
  // These names are relative, so the /proc/self/cwd/out.link case works only while the working
  // directory is the one holding the links.
  fs::create_symlink("/dev/stdout", "out.link");
  fs::create_symlink("/proc/self/fd/2", "err.link");
  // Two hops: chain.link leads to out.link, which leads to /dev/stdout.
  fs::create_symlink("out.link", "chain.link");
  fs::create_symlink("/dev", "devdir");
  // On Linux the main thread's id equals the process id, so pid also serves under task/.
  const std::string pid = std::to_string(getpid());
  // Bit n stands for descriptor n, so err | in is 5 and lacks bit 1: /dev/stdout then gives -1.
  constexpr unsigned out = 1u << 1, err = 1u << 2, in = 1u << 0, all = in | out | err;
  const struct {
    std::string name;
    unsigned closed;
    int fd;
  } cases[] = {
      {"/dev/stdout", out, 1},
      {"/dev/fd/1", out, 1},
      {"/proc/self/fd/1", out, 1},
      {"/proc/thread-self/fd/1", out, 1},
      {"/proc/" + pid + "/fd/1", out, 1},
      {"/proc/" + pid + "/task/" + pid + "/fd/1", out, 1},
      {"/proc/self/cwd/out.link", out, 1},
      {"//dev//./stdout", out, 1},
      {"/dev/../dev/stdout", out, 1},
      {"sub/../out.link", out, 1},
      {"chain.link", out, 1},
      {"devdir/stdout", out, 1},
      {"err.link", err, 2},
      {"/dev/stderr", all, 2},
      {"/dev/stdin", in, 0},
      // Open descriptors, other files, and names that lead nowhere.
      {"/dev/stdout", err | in, -1},
      {"/dev/stderr", out, -1},
      {"/dev/null", all, -1},
      {"/dev/fd/5", all, -1},
      {"r.out", all, -1},
      {"sub", all, -1},
      {"/no/such/dir/stdout", all, -1},
      {"/dev/stdout", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(closed_descriptor_named(c.name, c.closed), c.fd);
  }
}

}  // namespace
}  // namespace vespra
