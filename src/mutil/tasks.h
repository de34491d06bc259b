// SPDX-License-Identifier: MIT
// Numbered tasks handed to whoever runs them: a thread pool, or nobody.
#pragma once

#include <cstddef>
#include <functional>

namespace vespra {

// Runs task(0) .. task(ntasks - 1), in any order or at once, and returns
// when all have finished; every task writes only outputs of its own.
using TaskRunner = std::function<void(std::size_t ntasks, const std::function<void(std::size_t)>& task)>;

// The tasks through `tasks`, or one after the other on this thread when
// there is no runner.
inline void run_tasks(const TaskRunner& tasks, std::size_t ntasks, const std::function<void(std::size_t)>& task) {
  if (tasks)
    tasks(ntasks, task);
  else
    for (std::size_t i = 0; i < ntasks; ++i) task(i);
}

}  // namespace vespra
