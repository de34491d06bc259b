/*
 * Compares free and fixed-layout output with exact text, blanks included.
 */
#include <gtest/gtest.h>

#include "output/linewriter.h"

using namespace vespra;

TEST(LineWriterSmoke, FreeLineOfTextAndNumber) {
  EXPECT_EQ(freeline({"# OFAC = ", 4.0f}), " # OFAC =  4.00000000");
  EXPECT_EQ(freeline({"ISim =", 50}), " ISim = 50");
  // Each slash ends a line, so the two add two empty strings.
  EXPECT_EQ(formatlines("(1X,A14,1X,I4,1X,A2,/,/)", {"Required RAM =", 6, "MB"}),
            (std::vector<std::string>{" Required RAM =    6 MB", "", ""}));
}
