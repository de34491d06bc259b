// SPDX-License-Identifier: MIT
// What an analysis is given besides its series and settings: where its
// diagnostics go, the threads and the method of its spectra, and the
// caller's hooks for progress, cancellation and duplicate averaging. How the
// analysis computes, never what it computes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>

#include "ensemble/ensemble.h"
#include "ensemble/methods.h"
#include "mutil/series.h"
#include "mutil/tasks.h"
#include "output/diagnostics.h"
#include "spectrum/threadpool.h"

namespace vespra {

// Thrown from inside the analysis when the caller's cancellation check says so.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("the analysis was cancelled") {}
};

struct Services {
  explicit Services(Diagnostics& d) : diag(d) {}

  // The log, console and error streams, errflag and the storage accounting.
  Diagnostics& diag;
  // The threads of the spectra and the percentiles: `pool`, or else a pool
  // of `threads` made once the series has passed its checks (its workers
  // start with the termination signals blocked) and kept in `madepool`, so
  // that the caller's work on the result runs on the same threads.
  ThreadPool* pool = nullptr;
  std::unique_ptr<ThreadPool> madepool;
  unsigned threads = 1;
  SpectrumMethod spectra;
  // Called before surrogate isim (1 .. nsim) is drawn.
  std::function<void(std::int32_t isim, std::int32_t nsim)> progress;
  // Asked on the calling thread between steps, between batches and between
  // the tasks of the spectra (well within a second of work); true stops the
  // analysis with Cancelled.
  std::function<bool()> cancelled;
  // Called once when duplicate times were averaged, with the averaged series
  // and the number of points merged, before any spectrum is taken. It may
  // rename the series or replace it by an equal one read back from a file;
  // the analysis goes on with what it leaves.
  std::function<void(Series& series, std::int32_t merged)> averaged;

  // The threads of the last analysis as a runner of the caller's tasks
  // (the result file's rows); empty before any analysis.
  TaskRunner tasks() const {
    ThreadPool* p = pool != nullptr ? pool : madepool.get();
    return p != nullptr ? tasks_on(*p) : TaskRunner{};
  }

  void checkpoint() const {
    if (cancelled && cancelled()) throw Cancelled();
  }

  // The ensemble's hooks: these diagnostics, progress and cancellation, its
  // tasks on `on`.
  EnsembleHooks ensemble_hooks(ThreadPool* on) const {
    EnsembleHooks h(diag);
    h.pool = on;
    h.progress = progress;
    h.checkpoint = [this] { checkpoint(); };
    return h;
  }
};

}  // namespace vespra
