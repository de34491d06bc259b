// SPDX-License-Identifier: MIT
// A fixed set of worker threads that runs numbered tasks. The caller's thread
// takes part, so a pool of one thread runs every task inline. Which thread
// runs a task is not fixed; callers make results independent of it by giving
// every task its own outputs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include <pthread.h>

#include "mutil/tasks.h"

namespace vespra {

class ThreadPool {
 public:
  // The stack of each worker thread. The tasks keep their data in arrays
  // that their callers own and need a few tens of kilobytes of stack; the
  // system's default (the stack limit, often 8 MiB) would cost that much
  // address space per thread, which counts under `ulimit -v`.
  static constexpr std::size_t kStackBytes = std::size_t{1} << 20;

  // threads >= 1 counts the caller's thread; 0 is taken as 1. When the
  // system refuses a thread (a thread limit, too little address space for
  // the stacks), the pool joins those it started and runs every task in the
  // caller's thread: size() is then 1 and started() tells how far it got.
  explicit ThreadPool(unsigned threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  unsigned size() const { return static_cast<unsigned>(workers_.size()) + 1; }
  // The threads asked for, and, when they could not all be started, how
  // many were (the caller's included); 0 when all were.
  unsigned requested() const { return requested_; }
  unsigned started() const { return started_; }

  // Runs task(0) .. task(ntasks - 1) and returns when all have finished. If
  // tasks throw, the exception of the lowest-numbered one is rethrown.
  void run(std::size_t ntasks, const std::function<void(std::size_t)>& task);

  // A check the calling thread of run() makes before each task it takes (so
  // it need not be thread-safe): when it throws, no further task starts,
  // the running ones finish, and run() rethrows what it threw. Lets a caller
  // stop a long computation within one task's time. Empty: no check.
  void set_interrupt(std::function<void()> check) { interrupt_ = std::move(check); }
  const std::function<void()>& interrupt() const { return interrupt_; }

 private:
  static void* start(void* pool);
  void work();
  void drain(bool caller);
  void refused();
  void stop_workers();

  std::vector<pthread_t> workers_;
  std::mutex mu_;
  std::condition_variable wake_, done_;
  // The current job; generation_ tells workers that a new one has started.
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t ntasks_ = 0, next_ = 0, finished_ = 0, generation_ = 0;
  std::size_t failedat_ = 0;
  std::exception_ptr failure_;
  bool interrupted_ = false;
  bool stop_ = false;
  unsigned requested_ = 1, started_ = 0;
  std::function<void()> interrupt_;
};

// A runner of numbered tasks on `pool`, which must outlive it.
inline TaskRunner tasks_on(ThreadPool& pool) {
  return [&pool](std::size_t ntasks, const std::function<void(std::size_t)>& task) { pool.run(ntasks, task); };
}

// The threads the calling thread's process may run at once (at least 1):
// the CPUs of its affinity mask (taskset, cgroup cpusets, a batch system's
// binding), or the hardware's threads where the system does not say.
unsigned usable_threads();

}  // namespace vespra
