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
#include <thread>
#include <vector>

namespace vespra {

class ThreadPool {
 public:
  // threads >= 1 counts the caller's thread; 0 is taken as 1.
  explicit ThreadPool(unsigned threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  unsigned size() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Runs task(0) .. task(ntasks - 1) and returns when all have finished. If
  // tasks throw, the exception of the lowest-numbered one is rethrown.
  void run(std::size_t ntasks, const std::function<void(std::size_t)>& task);

 private:
  void work();
  void drain();

  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable wake_, done_;
  // The current job; generation_ tells workers that a new one has started.
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t ntasks_ = 0, next_ = 0, finished_ = 0, generation_ = 0;
  std::size_t failedat_ = 0;
  std::exception_ptr failure_;
  bool stop_ = false;
};

// Threads of the hardware (at least 1).
unsigned hardware_threads();

}  // namespace vespra
