// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "rednoise/random.h"

using namespace vespra;

namespace {

struct KnownSequence {
  std::int32_t seed;
  std::int32_t idumafter;
  std::vector<float> uniforms;  // first six unidev results of a fresh state
  std::vector<float> normals;   // first six normdev results of a fresh state
};

// Printed by scripts/random_golden.py, an independent emulation of the
// generator with explicit 32-bit wrapping that rounds every real to float32
// (the logarithm taken in double and rounded).
const std::vector<KnownSequence> known = {
    {0, 1,
     {0.22530444f, 0.356644094f, 0.716955721f, 0.610220075f, 0.156950563f, 0.719947875f},
     {-0.64008379f, -1.22651517f, 0.76871258f, 1.51312363f, 0.488228649f, -0.761482954f}},
    {-12345, 12346,
     {0.763778687f, 0.0838211551f, 0.708987832f, 0.243003801f, 0.402185559f, 0.0192125142f},
     {-0.204425111f, 0.129566863f, -0.99569267f, 0.809691548f, -0.269466311f, -0.0548219234f}},
};

std::vector<float> normals(std::int32_t seed, std::size_t n) {
  RandomState st;
  std::int32_t idum = seed;
  std::vector<float> v(n);
  for (float& z : v) z = normdev(idum, st);
  return v;
}

}  // namespace

TEST(Unidev, KnownSequencesAndSeedHandling) {
  for (const auto& k : known) {
    SCOPED_TRACE(k.seed);
    RandomState st;
    std::int32_t idum = k.seed;
    for (std::size_t i = 0; i < k.uniforms.size(); ++i) {
      EXPECT_EQ(unidev(idum, st), k.uniforms[i]) << "draw " << i;
      // Seeding happens once: idum becomes |idum| + 1 and then stays put.
      EXPECT_EQ(idum, k.idumafter);
    }
  }
}

TEST(Unidev, StaysInsideTheOpenInterval) {
  RandomState st;
  std::int32_t idum = -987654321;
  double sum = 0.0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const float u = unidev(idum, st);
    ASSERT_GT(u, 0.0f);
    ASSERT_LT(u, 1.0f);
    sum += u;
  }
  EXPECT_NEAR(sum / n, 0.5, 0.005);
}

TEST(Unidev, MostNegativeSeedWrapsInsteadOfOverflowing) {
  // |INT32_MIN| wraps to itself, so idum stays negative and the next call
  // seeds again; the values must still be valid uniforms.
  RandomState st;
  std::int32_t idum = INT32_MIN;
  const float u = unidev(idum, st);
  EXPECT_EQ(idum, INT32_MIN + 1);
  EXPECT_GT(u, 0.0f);
  EXPECT_LT(u, 1.0f);
}

TEST(Normdev, KnownSequences) {
  for (const auto& k : known) {
    SCOPED_TRACE(k.seed);
    EXPECT_EQ(normals(k.seed, k.normals.size()), k.normals);
  }
}

TEST(Normdev, SecondDeviateComesFromStoreWithoutDrawing) {
  RandomState st;
  std::int32_t idum = -12345;
  normdev(idum, st);
  ASSERT_TRUE(st.stored);
  const RandomState before = st;
  const float z = normdev(idum, st);
  EXPECT_EQ(z, before.deviate);
  EXPECT_FALSE(st.stored);
  // The uniform generator was not advanced.
  EXPECT_EQ(st.ix, before.ix);
  EXPECT_EQ(st.iy, before.iy);
}

TEST(Normdev, NegativeIdumDiscardsStoredDeviateAndRestarts) {
  RandomState st;
  std::int32_t idum = 0;
  normdev(idum, st);  // leaves a stored deviate
  ASSERT_TRUE(st.stored);
  idum = -12345;
  std::vector<float> got;
  for (int i = 0; i < 4; ++i) got.push_back(normdev(idum, st));
  EXPECT_EQ(got, normals(-12345, 4));
}

TEST(Ar1series, ZeroTauGivesIndependentDeviates) {
  // Decay exp(-dt/0) = 0 and sigma = 1: the series is the normal stream itself.
  const std::vector<float> t = {0.0f, 0.5f, 2.0f, 2.25f, 7.0f};
  RandomState st;
  std::int32_t idum = -12345;
  std::vector<float> red(t.size());
  ar1series(t, 0.0f, idum, st, red);
  EXPECT_EQ(red, normals(-12345, t.size()));
}

TEST(Ar1series, EachPointIsTheDecayedLastOnePlusAScaledDeviate) {
  const std::vector<float> t = {0.0f, 0.5f, 2.0f, 2.25f, 7.0f, 7.1f};
  const float tau = 1.7f;
  RandomState st;
  std::int32_t idum = -4711;
  std::vector<float> red(t.size());
  ar1series(t, tau, idum, st, red);
  const std::vector<float> z = normals(-4711, t.size());
  float want = z[0];
  EXPECT_EQ(red[0], want);
  for (std::size_t i = 1; i < t.size(); ++i) {
    const float dt = t[i] - t[i - 1];
    want = std::exp(-dt / tau) * want + std::sqrt(1.0f - std::exp(-2.0f * dt / tau)) * z[i];
    EXPECT_EQ(red[i], want) << "point " << i + 1;
  }
}

TEST(Ar1series, ConsecutiveSeriesContinueOneStream) {
  // Three points per series: the spare deviate of the second pair of the
  // first series opens the second series.
  const std::vector<float> t = {0.0f, 1.0f, 2.5f};
  RandomState st;
  std::int32_t idum = -777;
  std::vector<float> a(3), b(3), one(1);
  ar1series(t, 0.0f, idum, st, a);
  ar1series(t, 0.0f, idum, st, b);
  ar1series(std::vector<float>{0.0f}, 5.0f, idum, st, one);  // n = 1 draws one deviate
  const std::vector<float> ref = normals(-777, 8);
  EXPECT_EQ(std::vector<float>(ref.begin(), ref.begin() + 3), a);
  EXPECT_EQ(std::vector<float>(ref.begin() + 3, ref.begin() + 6), b);
  EXPECT_EQ(one[0], ref[6]);
  EXPECT_EQ(normdev(idum, st), ref[7]);
}

TEST(Ar1series, LagOneCorrelationAndVarianceOnEvenTimes) {
  const std::size_t n = 200000;
  const float dt = 1.0f;
  for (float tau : {0.5f, 4.0f}) {
    SCOPED_TRACE(tau);
    std::vector<float> t(n), red(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<float>(i) * dt;
    RandomState st;
    std::int32_t idum = -4242;
    ar1series(t, tau, idum, st, red);
    double s0 = 0.0, s1 = 0.0, m = 0.0;
    for (float v : red) m += v;
    m /= static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
      s0 += (red[i] - m) * (red[i] - m);
      if (i > 0) s1 += (red[i] - m) * (red[i - 1] - m);
    }
    EXPECT_NEAR(s1 / s0, std::exp(-dt / tau), 0.01);
    EXPECT_NEAR(s0 / static_cast<double>(n), 1.0, 0.05);
  }
}

TEST(NormalStream, GivesNormdevsSequenceForEverySplitAndTaskOrder) {
  // Seeds with ordinary states, a Park-Miller part that starts at the
  // modulus (it is 0 from the first draw on), a xorshift part that starts
  // at 0, and seeds that the generator reseeds from at every draw.
  const std::int32_t seeds[] = {-1, -12345, -2147483646, 0, -1258593648, -1258593649, -777755555, 2147483647, INT_MIN};
  // Fills in a row, each a list of output lengths: odd lengths leave the
  // second deviate of a pair for the next span or fill; long ones span
  // several chunks of pairs.
  const std::vector<std::vector<std::vector<std::size_t>>> shapes = {
      {{5}, {3, 0, 1}, {2}},
      {{16383, 1, 16385}, {40001}},
      {{0}, {70000, 7}, {1}, {9}},
  };
  // Tasks one after the other, backwards, and none.
  const TaskRunner forwards = [](std::size_t n, const std::function<void(std::size_t)>& f) {
    for (std::size_t i = 0; i < n; ++i) f(i);
  };
  const TaskRunner backwards = [](std::size_t n, const std::function<void(std::size_t)>& f) {
    for (std::size_t i = n; i-- > 0;) f(i);
  };
  for (const std::int32_t seed : seeds)
    for (const auto& fills : shapes)
      for (const TaskRunner* tasks : {&forwards, &backwards, static_cast<const TaskRunner*>(nullptr)}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << fills.size() << " fills, tasks "
                                          << (tasks == &forwards ? "forwards" : tasks == &backwards ? "backwards" : "none"));
        std::size_t total = 0;
        for (const auto& f : fills) total = std::accumulate(f.begin(), f.end(), total);
        const std::vector<float> want = normals(seed, total);
        NormalStream stream(seed);
        std::vector<float> got;
        for (const auto& f : fills) {
          std::vector<std::vector<float>> outs;
          for (std::size_t n : f) outs.emplace_back(n, -99.0f);
          std::vector<std::span<float>> views(outs.begin(), outs.end());
          stream.fill(views, tasks != nullptr ? *tasks : TaskRunner{});
          for (const auto& o : outs) got.insert(got.end(), o.begin(), o.end());
        }
        ASSERT_EQ(got.size(), want.size());
        std::size_t bad = 0;
        for (std::size_t i = 0; i < want.size(); ++i)
          if (std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(want[i]) && bad++ < 3)
            ADD_FAILURE() << "deviate " << i << ": " << got[i] << " instead of " << want[i];
        EXPECT_EQ(bad, 0u);
      }
}
