// SPDX-License-Identifier: MIT
#include "spectrum/threadpool.h"

#include <cerrno>
#include <new>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace vespra {

unsigned usable_threads() {
#ifdef __linux__
  // The mask may name more CPUs than a cpu_set_t holds: the set grows until
  // the kernel takes it.
  for (int ncpus = CPU_SETSIZE; ncpus <= (1 << 20); ncpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(ncpus));
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(ncpus));
    const int status = sched_getaffinity(0, bytes, set);
    const int count = status == 0 ? CPU_COUNT_S(bytes, set) : 0;
    const bool toosmall = status != 0 && errno == EINVAL;
    CPU_FREE(set);
    if (count > 0) return static_cast<unsigned>(count);
    if (!toosmall) break;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

ThreadPool::ThreadPool(unsigned threads) : requested_(threads > 1 ? threads : 1) {
  const unsigned extra = requested_ - 1;
  if (extra == 0) return;
  // A thread that cannot be started means a thread limit or too little
  // address space for the stacks: the threads started are joined, so that
  // their stacks are free for the run, and the caller's thread does all the
  // work.
  pthread_attr_t attr;
  bool ok = pthread_attr_init(&attr) == 0;
  if (ok) {
    ok = pthread_attr_setstacksize(&attr, kStackBytes) == 0;
    try {
      workers_.reserve(extra);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    for (unsigned i = 0; ok && i < extra; ++i) {
      pthread_t id{};
      ok = pthread_create(&id, &attr, &ThreadPool::start, this) == 0;
      if (ok) workers_.push_back(id);
    }
    pthread_attr_destroy(&attr);
  }
  if (!ok) refused();
}

void* ThreadPool::start(void* pool) {
  static_cast<ThreadPool*>(pool)->work();
  return nullptr;
}

void ThreadPool::refused() {
  started_ = static_cast<unsigned>(workers_.size()) + 1;
  stop_workers();
  stop_ = false;
}

ThreadPool::~ThreadPool() { stop_workers(); }

void ThreadPool::stop_workers() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  for (const pthread_t w : workers_) pthread_join(w, nullptr);
  workers_.clear();
}

// Takes tasks of the current job until none is left. Called with mu_ unlocked.
void ThreadPool::drain(bool caller) {
  std::unique_lock<std::mutex> lock(mu_);
  while (next_ < ntasks_) {
    if (caller && interrupt_) {
      lock.unlock();
      std::exception_ptr stop;
      try {
        interrupt_();
      } catch (...) {
        stop = std::current_exception();
      }
      lock.lock();
      if (stop) {
        // The tasks not yet started count as finished; the interruption is
        // what run() rethrows.
        finished_ += ntasks_ - next_;
        next_ = ntasks_;
        failure_ = stop;
        interrupted_ = true;
        if (finished_ == ntasks_) done_.notify_all();
        break;
      }
      if (next_ == ntasks_) break;
    }
    const std::size_t i = next_++;
    const auto* task = task_;
    lock.unlock();
    std::exception_ptr err;
    try {
      (*task)(i);
    } catch (...) {
      err = std::current_exception();
    }
    lock.lock();
    if (err && !interrupted_ && (!failure_ || i < failedat_)) {
      failure_ = err;
      failedat_ = i;
    }
    if (++finished_ == ntasks_) done_.notify_all();
  }
}

void ThreadPool::work() {
  std::size_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    drain(false);
  }
}

void ThreadPool::run(std::size_t ntasks, const std::function<void(std::size_t)>& task) {
  if (ntasks == 0) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    task_ = &task;
    ntasks_ = ntasks;
    next_ = finished_ = 0;
    failure_ = nullptr;
    interrupted_ = false;
    ++generation_;
  }
  if (!workers_.empty()) wake_.notify_all();
  drain(true);
  std::exception_ptr err;
  {
    std::unique_lock<std::mutex> lock(mu_);
    done_.wait(lock, [&] { return finished_ == ntasks_; });
    err = failure_;
    failure_ = nullptr;
    task_ = nullptr;
  }
  if (err) std::rethrow_exception(err);
}

}  // namespace vespra
