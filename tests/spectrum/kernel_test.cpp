// SPDX-License-Identifier: MIT
// The micro-kernel against the plain sequential sums, the vector sines and
// cosines against long-double ones, and the thread pool's contract.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "spectrum/kernel.h"
#include "spectrum/simd.h"
#include "spectrum/specfixture.h"
#include "spectrum/threadpool.h"
#include "support/expectstop.h"

namespace vespra {
namespace {

// Tests compare bit patterns rather than values because this is stricter: 0.0f and -0.0f are equal
// as floats but differ in the sign bit.
std::uint32_t bits(float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// Values spread over several orders of magnitude and both signs, so that
// any other order of the additions shows in the low bits.
std::vector<float> mixed(std::size_t n, std::uint32_t seed) {
  test::TestRng d(seed);
  std::vector<float> v(n);
  for (float& x : v) x = static_cast<float>((d.uniform() - 0.5) * std::pow(10.0, 4.0 * d.uniform() - 2.0));
  return v;
}

TEST(Kernel, SumsAreThePlainSequentialSumsOnEveryPath) {
  ASSERT_FALSE(kernel_paths().empty());
  EXPECT_STREQ(kernel_paths().front().name, "portable");
  const std::size_t points[] = {1, 5, 256, 257, 700};
  for (const KernelPath& path : kernel_paths()) {
    SCOPED_TRACE(path.name);
    const std::size_t c = path.cols;
    for (std::size_t npts : points) {
      for (std::size_t nsets : {std::size_t{1}, std::size_t{3}, c, c + 1}) {
        SCOPED_TRACE(::testing::Message() << npts << " points, " << nsets << " sets");
        // Panels needed for nsets, rounded up: with c = 8, 9 sets give (9 + 7) / 8 = 2. The second
        // panel then holds one set, and its other columns keep the zeros xpanel starts with.
        const std::size_t nq = (nsets + c - 1) / c;
        const std::vector<float> table = mixed(npts * kPanelRows, 7);
        const std::vector<float> x = mixed(npts * nsets, 8);
        std::vector<float> xpanel(nq * npts * c, 0.0f);
        // Set b goes to panel b / c, column b % c, with the c values of one point side by side.
        // With c = 8 and 5 points, point 2 of set 9 lands at 1 * 5 * 8 + 2 * 8 + 1 = 57.
        for (std::size_t b = 0; b < nsets; ++b)
          for (std::size_t j = 0; j < npts; ++j) xpanel[(b / c) * npts * c + j * c + b % c] = x[b * npts + j];
        // Blocks of uneven length: the sums go on across calls.
        std::vector<float> acc(nq * c * kPanelRows, 0.0f);
        // 257 points run as blocks of 97, 97 and 63. acc is not cleared in between, so run must
        // add to what it finds there.
        for (std::size_t j0 = 0; j0 < npts; j0 += 97) {
          const std::size_t len = std::min<std::size_t>(97, npts - j0);
          for (std::size_t q = 0; q < nq; ++q)
            path.run(table.data() + j0 * kPanelRows, xpanel.data() + q * npts * c + j0 * c, len,
                     acc.data() + q * c * kPanelRows);
        }
        for (std::size_t b = 0; b < nsets; ++b)
          for (std::size_t r = 0; r < kPanelRows; ++r) {
            float sum = 0.0f;
            for (std::size_t j = 0; j < npts; ++j) sum = sum + table[j * kPanelRows + r] * x[b * npts + j];
            // Unlike xpanel, acc keeps the kPanelRows sums of one set together. Panel q starts at
            // set q * c, so b alone gives the position.
            ASSERT_EQ(bits(acc[b * kPanelRows + r]), bits(sum)) << "set " << b << " row " << r;
          }
      }
    }
  }
}

TEST(Kernel, EveryPathTheMachineRunsIsOfferedAndFoundByName) {
  std::vector<std::string> want = {"portable"};
  if (simd::has_avx2()) want.push_back("avx2");
  if (simd::has_avx2() && simd::has_avx512()) want.push_back("avx512");
  std::vector<std::string> got;
  for (const KernelPath& p : kernel_paths()) {
    got.push_back(p.name);
    // Addresses are compared: a lookup by name must return the entry of the list itself, not a
    // copy.
    EXPECT_EQ(&kernel_named(p.name), &p);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(&kernel_named(""), &best_kernel());
  // The order of the list matters, as its last entry is the one taken as best.
  EXPECT_EQ(&best_kernel(), &kernel_paths().back());
  EXPECT_THROW(kernel_named("avx1024"), std::invalid_argument);
}

TEST(VecMath, WithinOneUlpOfTheCorrectlyRoundedValueAndTheSameOnEveryPath) {
  std::vector<float> a = {0.0f, -0.0f, 1e-30f, 1e-8f, 0.5f, 1.0f, 1.5707964f, 3.1415927f, 4.712389f,
                          6.2831855f, 100.0f, 12345.678f, -31415.926f, 823548.0f, 1e6f, 3e7f};
  test::TestRng d(3);
  for (int i = 0; i < 100000; ++i) a.push_back(static_cast<float>((d.uniform() - 0.5) * 8.0));
  for (int i = 0; i < 100000; ++i) a.push_back(static_cast<float>((d.uniform() - 0.5) * 2e5));
  a.push_back(2.0f);  // an odd count: the tail goes through the same routine
  std::vector<float> c(a.size()), s(a.size()), c2(a.size()), s2(a.size());
  // Only the portable results are measured against long double. The other paths must then match
  // them bit for bit, which carries the accuracy over.
  kernel_named("portable").cossin(a.data(), a.size(), c.data(), s.data());
  std::size_t exact = 0;
  for (std::size_t j = 0; j < a.size(); ++j) {
    const long double x = a[j];
    // Computed in long double and rounded to float once, at the end.
    const float cr = static_cast<float>(std::cos(x)), sr = static_cast<float>(std::sin(x));
    ASSERT_LE(test::ulps(c[j], cr), 1) << "cos(" << a[j] << ")";
    ASSERT_LE(test::ulps(s[j], sr), 1) << "sin(" << a[j] << ")";
    exact += (c[j] == cr) + (s[j] == sr);
  }
  // Each angle counts twice, once for the cosine and once for the sine, so fewer than one result
  // in a thousand may miss the rounded reference.
  EXPECT_GT(static_cast<double>(exact) / (2.0 * a.size()), 0.999);
  for (const KernelPath& path : kernel_paths()) {
    SCOPED_TRACE(path.name);
    // Every length up to two blocks of eight and a few past: the tails too.
    for (std::size_t len : {a.size(), std::size_t{1}, std::size_t{7}, std::size_t{9}, std::size_t{17}}) {
      // No cosine is -9, so an element past len that still holds it was not written.
      std::fill(c2.begin(), c2.end(), -9.0f);
      path.cossin(a.data(), len, c2.data(), s2.data());
      for (std::size_t j = 0; j < len; ++j) {
        ASSERT_EQ(bits(c2[j]), bits(c[j])) << "cos(" << a[j] << ")";
        ASSERT_EQ(bits(s2[j]), bits(s[j])) << "sin(" << a[j] << ")";
      }
      // At full length there is no element past the end to look at.
      if (len < a.size()) {
        ASSERT_EQ(c2[len], -9.0f);
      }
    }
  }
}

TEST(ThreadPool, RunsEveryTaskOnceAndRethrowsTheFirstFailure) {
  for (unsigned threads : {1u, 2u, 7u}) {
    SCOPED_TRACE(threads);
    ThreadPool pool(threads);
    EXPECT_EQ(pool.size(), threads);
    for (std::size_t ntasks : {0u, 1u, 5u, 300u}) {
      std::vector<std::atomic<int>> hits(ntasks);
      pool.run(ntasks, [&](std::size_t i) { hits[i].fetch_add(1); });
      for (std::size_t i = 0; i < ntasks; ++i) EXPECT_EQ(hits[i].load(), 1) << "task " << i;
    }
    // Tasks 13 and 40 may fail on different threads in either order, yet the failure reported must
    // be that of the lower index.
    EXPECT_STREQ(test::expectstop<std::runtime_error>([&pool] {
                   pool.run(50, [](std::size_t i) {
                     if (i == 13 || i == 40) throw std::runtime_error("task " + std::to_string(i));
                   });
                 }).what(),
                 "task 13");
    // The pool goes on working after a failure.
    std::atomic<int> n{0};
    pool.run(10, [&](std::size_t) { n.fetch_add(1); });
    EXPECT_EQ(n.load(), 10);
  }
}

// The stacks of the workers are what the memory estimate counts for them.
TEST(ThreadPool, WorkersRunOnStacksOfTheStatedSize) {
  ThreadPool pool(4);
  const pthread_t caller = pthread_self();
  // Four tasks that wait for each other: each runs on a thread of its own.
  std::vector<std::size_t> sizes(4, 0);
  std::atomic<int> arrived{0};
  pool.run(sizes.size(), [&](std::size_t i) {
    // No task returns before all four have arrived, so no thread can take two. This needs four
    // running threads; with fewer the wait would never end.
    arrived.fetch_add(1);
    while (arrived.load() < 4) std::this_thread::yield();
    // The caller works on tasks too, but its stack was not made by the pool. Its size stays 0 and
    // is skipped below.
    if (pthread_equal(pthread_self(), caller)) return;
    pthread_attr_t attr;
    // A failed query also leaves 0, which shows as a missing worker in the final count.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    pthread_attr_getstacksize(&attr, &sizes[i]);
    pthread_attr_destroy(&attr);
  });
  int workers = 0;
  for (const std::size_t size : sizes) {
    if (size == 0) continue;
    ++workers;
    EXPECT_GE(size, ThreadPool::kStackBytes);
    // Up to 64 KiB above the stated size is accepted.
    EXPECT_LE(size, ThreadPool::kStackBytes + (std::size_t{64} << 10));
  }
  // Four threads less the caller.
  EXPECT_EQ(workers, 3);
}

// Threads that the system refuses (here: no address space for their
// stacks) leave a pool of one thread that still runs every task.
TEST(ThreadPool, RefusedThreadsLeaveOneThreadThatDoesEverything) {
#ifdef VESPRA_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit allows";
#endif
  // The address space limit holds for a whole process, so it is set in a child and the remaining
  // tests keep theirs.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsigned long long pages = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr || std::fscanf(f, "%llu", &pages) != 1) _exit(2);
    std::fclose(f);
    // The first field of statm is the total program size in pages. With 4096-byte pages, 50000
    // pages give 204800000 bytes, plus 4 MiB of room for everything the pool allocates.
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{4} << 20);
    const rlimit lim{room, room};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
    ThreadPool pool(64);
    std::vector<int> hits(100, 0);
    // Plain ints are enough, since each task touches only its own element.
    pool.run(hits.size(), [&](std::size_t i) { ++hits[i]; });
    bool once = true;
    for (const int h : hits) once = once && h == 1;
    // Some threads did start before one was refused, and the pool must still fall back to a size
    // of 1.
    const bool refused = pool.size() == 1 && pool.requested() == 64 && pool.started() >= 1 && pool.started() < 64;
    // The child reports by exit status, as a failed expectation in it would not reach the parent:
    // 0 for success, 1 for a wrong result, 2 when the limit could not be set up. _exit leaves out
    // the exit handlers and stream buffers inherited from the parent.
    _exit(once && refused ? 0 : 1);
  }
  int ws = 0;
  ASSERT_EQ(waitpid(pid, &ws, 0), pid);
  // The exit status means something only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(WEXITSTATUS(ws), 0);
}

}  // namespace
}  // namespace vespra
