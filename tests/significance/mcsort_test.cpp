// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "driver/runcontext.h"
#include "significance/mcsort.h"
#include "support/expectstop.h"

using namespace vespra;

// Checks the in-place sort, the ranks chosen for an ensemble size, and the levels that
// mc_percentiles reads at those ranks and divides by each column's correction. An ensemble is one
// flat array, with the nsim values of a column stored together and the columns one after another.
// mc_percentiles may reorder values within a column, so a test that needs the input again copies
// it first. The generators have fixed seeds, so repeated runs of one build see the same data.
TEST(Sort, AgreesWithStdSort) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> uni(-10.0f, 10.0f);
  std::uniform_int_distribution<int> few(0, 3);
  struct Case {
    const char* name;
    std::size_t n;
    std::function<float(std::size_t, std::size_t)> value;  // (i, n) -> element
  };
  // The random cases share one generator by reference and draw from it in turn as the loop below
  // fills them, so adding, moving or resizing a case changes the data of the later ones. Organ
  // pipe with n = 101 runs 0, 1, ..., 50, 50, ..., 1.
  const std::vector<Case> cases = {
      {"sorted", 40, [](std::size_t i, std::size_t) { return static_cast<float>(i); }},
      {"reversed", 40, [](std::size_t i, std::size_t n) { return static_cast<float>(n - i); }},
      {"all equal", 41, [](std::size_t, std::size_t) { return 3.5f; }},
      {"organ pipe", 101, [](std::size_t i, std::size_t n) { return static_cast<float>(std::min(i, n - i)); }},
      {"empty", 0, [](std::size_t, std::size_t) { return 0.0f; }},
      {"one", 1, [](std::size_t, std::size_t) { return 1.0f; }},
      {"random 15 (insertion only)", 15, [&](std::size_t, std::size_t) { return uni(gen); }},
      {"random 16 (one partition)", 16, [&](std::size_t, std::size_t) { return uni(gen); }},
      {"random 17", 17, [&](std::size_t, std::size_t) { return uni(gen); }},
      {"random 1000", 1000, [&](std::size_t, std::size_t) { return uni(gen); }},
      {"few distinct values", 500, [&](std::size_t, std::size_t) { return static_cast<float>(few(gen)); }},
      {"random 200000", 200000, [&](std::size_t, std::size_t) { return uni(gen); }},
  };
  for (const auto& c : cases) {
    std::vector<float> v(c.n);
    for (std::size_t i = 0; i < c.n; ++i) v[i] = c.value(i, c.n);
    std::vector<float> ref = v;
    std::sort(ref.begin(), ref.end());
    sort(v);
    EXPECT_EQ(v, ref) << c.name;
  }
}

TEST(Sort, SortsOnlyItsView) {
  std::vector<float> v = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  // The view covers indexes 2 to 6, which hold 7, 6, 5, 4, 3; the two values before it and the
  // three after it must stay put.
  sort(std::span<float>(v).subspan(2, 5));
  EXPECT_EQ(v, (std::vector<float>{9, 8, 3, 4, 5, 6, 7, 2, 1, 0}));
}

TEST(Sort, StackOverflowEndsTheRun) {
  std::vector<float> v(200);
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> uni(0.0f, 1.0f);
  for (auto& e : v) e = uni(gen);
  // A stack of 2 is too small for 200 random values, so the sort must stop through nrerror. The
  // leading space belongs to the console text.
  EXPECT_EQ(test::expectstop([&] { sort_with_stack(v, 2); }).consolelines(),
            (std::vector<std::string>{" nrerror: sort: NSTACK too small", "program terminated by nrerror"}));
}

TEST(McRanks, FromSinglePrecisionConstants) {
  struct Case {
    std::int32_t nsim, i80, i90, i95, i99;
  };
  // The expected ranks count from 1 and equal the level times nsim, cut to a whole number and
  // raised to at least 1. As floats, 0.9 and 0.95 lie just below their decimal values, so nsim =
  // 100 gives 89 and 94, while 0.8 and 0.99 lie just above and give 80 and 99.
  const Case cases[] = {{1, 1, 1, 1, 1},       {2, 1, 1, 1, 1},          {5, 4, 4, 4, 4},
                        {10, 8, 8, 9, 9},      {100, 80, 89, 94, 99},    {1000, 800, 899, 949, 990}};
  for (const auto& c : cases) {
    const McRanks r = mcranks(c.nsim);
    EXPECT_EQ(r.i80, c.i80) << c.nsim;
    EXPECT_EQ(r.i90, c.i90) << c.nsim;
    EXPECT_EQ(r.i95, c.i95) << c.nsim;
    EXPECT_EQ(r.i99, c.i99) << c.nsim;
  }
}

TEST(McPercentiles, RankValuesOfTheColumnsDividedByCorrection) {
  // Column j holds (j+1) * {1..20} shuffled; nsim = 20 gives the ranks 16, 17, 18, 19.
  const std::int32_t nsim = 20;
  const std::vector<float> corr = {1.0f, 2.0f, 0.5f};
  const std::size_t nout = corr.size();
  std::vector<float> grr;
  std::mt19937 gen(11);
  for (std::size_t j = 0; j < nout; ++j) {
    std::vector<float> col;
    for (int k = 1; k <= nsim; ++k) col.push_back(static_cast<float>((j + 1) * k));
    std::shuffle(col.begin(), col.end(), gen);
    grr.insert(grr.end(), col.begin(), col.end());
  }
  std::vector<float> ci80(nout), ci90(nout), ci95(nout), ci99(nout);
  mc_percentiles(grr, nsim, corr, ci80, ci90, ci95, ci99);
  const McRanks r = mcranks(nsim);
  // Pins the outer ranks, because the expected values below have the ranks written in as literals.
  ASSERT_EQ(r.i80, 16);
  ASSERT_EQ(r.i99, 19);
  for (std::size_t j = 0; j < nout; ++j) {
    const float scale = static_cast<float>(j + 1);
    // The value at rank k of column j is (j + 1) * k, so column 2 at rank 16 gives 3 * 16 / 0.5 =
    // 96. These small whole numbers are exact in float, which allows EXPECT_EQ.
    EXPECT_EQ(ci80[j], scale * 16.0f / corr[j]);
    EXPECT_EQ(ci90[j], scale * 17.0f / corr[j]);
    EXPECT_EQ(ci95[j], scale * 18.0f / corr[j]);
    EXPECT_EQ(ci99[j], scale * 19.0f / corr[j]);
  }
}

// The levels are the values at the ranks of each column sorted whole, for
// ensembles of every size around the ranks' steps, with heavy ties, and
// with a NaN or a -0 (which the selection leaves to the sort the program had
// before).
TEST(McPercentiles, LevelsAreThoseOfTheSortedColumns) {
  std::mt19937 gen(23);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::uniform_int_distribution<int> few(0, 4);
  for (std::int32_t nsim : {1, 2, 4, 5, 9, 10, 19, 20, 21, 99, 100, 101, 1000, 1003}) {
    for (const char* kind : {"uniform", "ties", "nan"}) {
      SCOPED_TRACE(std::to_string(nsim) + " " + kind);
      const std::size_t nout = 7, rows = static_cast<std::size_t>(nsim);
      std::vector<float> grr(nout * rows), corr(nout);
      for (float& v : grr) v = std::string(kind) == "ties" ? static_cast<float>(few(gen)) : u(gen) * 100.0f;
      // Index rows / 2 is below rows, so the NaN always lands in column 0; the sortedness check
      // below skips that column for this reason.
      if (std::string(kind) == "nan") grr[rows / 2] = std::nanf("");
      if (std::string(kind) == "ties" && rows > 3) grr[rows + 1] = -0.0f;  // beside the +0 of the ties
      for (float& v : corr) v = 0.25f + u(gen);
      std::vector<float> want = grr;
      for (std::size_t j = 0; j < nout; ++j) {
        const auto b = want.begin() + static_cast<std::ptrdiff_t>(j * rows);
        // The reference uses the library's own sort, not std::sort, whose ordering requirement a
        // NaN breaks. Where the NaN ends up here decides which levels of column 0 are expected.
        sort(std::span<float>(want).subspan(j * rows, rows));
        if (std::string(kind) != "nan" || j != 0) {
          ASSERT_TRUE(std::is_sorted(b, b + static_cast<std::ptrdiff_t>(rows)));
        }
      }
      const std::vector<float> before = grr;
      std::vector<float> c80(nout), c90(nout), c95(nout), c99(nout);
      mc_percentiles(grr, nsim, corr, c80, c90, c95, c99);
      const McRanks r = mcranks(nsim);
      for (std::size_t j = 0; j < nout; ++j) {
        const float* col = want.data() + j * rows;
        // Compares bits, since == would reject a NaN that matches and accept -0 in place of +0.
        const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        EXPECT_TRUE(same(c80[j], col[r.i80 - 1] / corr[j])) << j;
        EXPECT_TRUE(same(c90[j], col[r.i90 - 1] / corr[j])) << j;
        EXPECT_TRUE(same(c95[j], col[r.i95 - 1] / corr[j])) << j;
        EXPECT_TRUE(same(c99[j], col[r.i99 - 1] / corr[j])) << j;
        // Each column keeps its values, in some order.
        std::vector<float> a(before.begin() + static_cast<std::ptrdiff_t>(j * rows),
                             before.begin() + static_cast<std::ptrdiff_t>((j + 1) * rows));
        std::vector<float> b(grr.begin() + static_cast<std::ptrdiff_t>(j * rows),
                             grr.begin() + static_cast<std::ptrdiff_t>((j + 1) * rows));
        // Ordering by bit pattern is total even with NaN and -0, so two columns with the same
        // values in different orders sort to identical bytes.
        const auto bitless = [](float x, float y) {
          std::uint32_t p, q;
          std::memcpy(&p, &x, sizeof p);
          std::memcpy(&q, &y, sizeof q);
          return p < q;
        };
        std::sort(a.begin(), a.end(), bitless);
        std::sort(b.begin(), b.end(), bitless);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), rows * sizeof(float)), 0) << j;
      }
    }
  }
}

TEST(McPercentiles, ColumnTasksInAnyOrderGiveTheSameLevels) {
  // 40 columns of 33 values: three tasks of columns, the last one short.
  const std::int32_t nsim = 33;
  const std::size_t nout = 40;
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(0.0f, 10.0f);
  std::vector<float> grr(nout * nsim), corr(nout);
  for (float& v : grr) v = u(gen);
  for (float& v : corr) v = 0.5f + u(gen);
  std::vector<float> one = grr, a80(nout), a90(nout), a95(nout), a99(nout);
  mc_percentiles(one, nsim, corr, a80, a90, a95, a99);
  std::vector<float> b80(nout), b90(nout), b95(nout), b99(nout);
  std::vector<std::size_t> order;
  const TaskRunner backwards = [&order](std::size_t ntasks, const std::function<void(std::size_t)>& task) {
    // Testing before the decrement lets the unsigned index reach 0 without wrapping: three tasks
    // run as 2, 1, 0. The recorded order also shows that each task ran once.
    for (std::size_t i = ntasks; i-- > 0;) {
      order.push_back(i);
      task(i);
    }
  };
  mc_percentiles(grr, nsim, corr, b80, b90, b95, b99, backwards);
  EXPECT_EQ(order, (std::vector<std::size_t>{2, 1, 0}));
  // The order left inside the columns must match too, not just the levels.
  EXPECT_EQ(grr, one);
  EXPECT_EQ(b80, a80);
  EXPECT_EQ(b90, a90);
  EXPECT_EQ(b95, a95);
  EXPECT_EQ(b99, a99);
}

TEST(McPercentiles, DegenerateEnsembles) {
  // One surrogate: every level is that value over corr.
  std::vector<float> grr = {4.0f, 6.0f};
  const std::vector<float> corr = {2.0f, 3.0f};
  std::vector<float> a(2), b(2), c(2), d(2);
  mc_percentiles(grr, 1, corr, a, b, c, d);
  for (const auto& ci : {a, b, c, d}) EXPECT_EQ(ci, (std::vector<float>{2.0f, 2.0f}));
  // No surrogate: nothing to take.
  std::vector<float> none;
  // The outputs still hold 2 from the call above, so the NaN check proves that an empty ensemble
  // overwrites them.
  mc_percentiles(none, 0, corr, a, b, c, d);
  for (const auto& ci : {a, b, c, d})
    for (float v : ci) EXPECT_TRUE(std::isnan(v));
}
