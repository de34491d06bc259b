// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "driver/runcontext.h"
#include "other/NRUTIL/nrutil.h"
#include "significance/specialfunctions.h"
#include "support/expectstop.h"

using namespace vespra;

namespace {

using Lines = std::vector<std::string>;

}  // namespace

// Each case runs a call that must end the run and compares the stop it raises: the console lines,
// an empty log, and a what() text equal to the first console line without its leading space. The
// second console line names the routine that stopped, so assert1 and assert2 differ there. The two
// assert2 cases fail one condition each, and the gammp case shows a library routine passing its
// own tag.
TEST(LibraryStops, ConsoleLinesAndStopTexts) {
  struct Case {
    const char* name;
    std::function<void()> f;
    Lines console;
    std::string what;
  };
  const std::vector<Case> cases = {
      {"nrerror", [] { nrerror("sort: NSTACK too small"); },
       {" nrerror: sort: NSTACK too small", "program terminated by nrerror"}, "nrerror: sort: NSTACK too small"},
      {"assert1", [] { assert1(false, "gammln_s arg"); },
       {" nrerror: an assertion failed with this tag:gammln_s arg", "program terminated by assert1"},
       "nrerror: an assertion failed with this tag:gammln_s arg"},
      {"assert2 first", [] { assert2(false, true, "t"); },
       {" nrerror: an assertion failed with this tag:t", "program terminated by assert2"},
       "nrerror: an assertion failed with this tag:t"},
      {"assert2 second", [] { assert2(true, false, "t"); },
       {" nrerror: an assertion failed with this tag:t", "program terminated by assert2"},
       "nrerror: an assertion failed with this tag:t"},
      {"gammp(1,-1)", [] { gammp(1.0f, -1.0f); },
       {" nrerror: an assertion failed with this tag:gammp_s args", "program terminated by assert2"},
       "nrerror: an assertion failed with this tag:gammp_s args"},
  };
  for (const auto& c : cases) {
    const RunStop s = test::expectstop(c.f);
    EXPECT_EQ(s.consolelines(), c.console) << c.name;
    EXPECT_TRUE(s.loglines().empty()) << c.name;
    EXPECT_EQ(std::string(s.what()), c.what) << c.name;
  }
}

TEST(LibraryStops, AssertionsThatHoldReturnQuietly) {
  EXPECT_NO_THROW(assert1(true, "x"));
  EXPECT_NO_THROW(assert2(true, true, "x"));
}

TEST(Polyeval, MatchesDoubleHornerForShortAndFoldedLengths) {
  const std::vector<float> coef = {0.75f, -1.25f, 0.5f, 2.0f, -0.3f, 0.125f, 1.5f, -0.6f, 0.9f, 0.2f, -1.1f, 0.05f};
  for (float x : {-1.3f, -0.4f, 0.0f, 0.37f, 0.9f, 1.7f}) {
    for (std::size_t n = 1; n <= coef.size(); ++n) {
      double ref = 0.0, absref = 0.0;
      // Coefficients run from the constant term upwards, so Horner's rule starts at the highest
      // index. For x = -0.4 and n = 2 this gives 0.75 + 0.4 * 1.25 = 1.25.
      for (std::size_t i = n; i-- > 0;) {
        ref = static_cast<double>(x) * ref + coef[i];
        absref = std::fabs(static_cast<double>(x)) * absref + std::fabs(coef[i]);
      }
      const float got = polyeval(x, std::span<const float>(coef.data(), n));
      // Rounding error bound relative to the sum of absolute terms.
      EXPECT_NEAR(got, ref, 4.0 * n * 6e-8 * absref) << "x=" << x << " n=" << n;
    }
  }
  EXPECT_EQ(polyeval(2.0f, {}), 0.0f);
}

TEST(Arithprog, ShortAndDoublingProgressions) {
  EXPECT_TRUE(arithprog(1.0, 1.0, 0).empty());
  for (std::int32_t n : {1, 6, 16, 17, 24, 100}) {
    const std::vector<double> v = arithprog(2.5, 0.1, n);
    ASSERT_EQ(v.size(), static_cast<std::size_t>(n));
    // A tolerance is needed because 0.1 is not exact in binary and the rounding depends on how the
    // terms are built up.
    for (std::int32_t i = 0; i < n; ++i) EXPECT_NEAR(v[static_cast<std::size_t>(i)], 2.5 + 0.1 * i, 1e-13) << n << " " << i;
  }
}

TEST(Swap, ValueAndMask) {
  float a = 1.0f, b = 2.0f;
  swapval(a, b);
  EXPECT_EQ(a, 2.0f);
  EXPECT_EQ(b, 1.0f);
  swapmask(a, b, false);
  EXPECT_EQ(a, 2.0f);
  // Getting 1 back into a also proves that the call with a false mask left b alone.
  swapmask(a, b, true);
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, 2.0f);
}
