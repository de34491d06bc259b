// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mutil/args.h"

using namespace vespra;

TEST(Args, CountAndFetch) {
  const std::string longname = std::string(96, 'c') + ".cfg";  // 100 characters
  struct Case {
    std::vector<std::string> args;
    std::int32_t count;
    std::string first, second;
  };
  const Case cases[] = {
      {{}, 0, "", ""},
      {{"run.cfg"}, 1, "run.cfg", ""},
      {{"a.cfg", "b.cfg"}, 2, "a.cfg", "b.cfg"},
      {{"my run.cfg"}, 1, "my run.cfg", ""},  // a blank inside does not split it
      {{longname}, 1, longname, ""},          // no cut at any length
      {{"  padded  "}, 1, "  padded  ", ""},  // taken as given, blanks kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(argcount(c.args), c.count);
    EXPECT_EQ(argfetch(c.args, 1), c.first);
    EXPECT_EQ(argfetch(c.args, 2), c.second);
    EXPECT_EQ(argfetch(c.args, 3), "");
    EXPECT_EQ(argfetch(c.args, 0), "");
    EXPECT_EQ(argfetch(c.args, -1), "");
  }
  EXPECT_EQ(argfetch({longname}, 1).size(), 100u);
}
