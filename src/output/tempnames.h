// SPDX-License-Identifier: MIT
// The run's temporary files, removed when a termination signal ends the run,
// and the signal dispositions of the program.
//
// The list is process-wide because a signal handler can reach nothing else.
// It is changed only with the termination signals blocked and read only by
// the handler, which does nothing but unlink(2) and re-raise; so is the
// state that tells whether the run's outcome is published, after which the
// handler only notes the signal.
#pragma once

#include <signal.h>

#include <string>

namespace vespra {

// The termination signals: those install_signal_handlers catches.
sigset_t termination_set();

// Blocks the termination signals (those install_signal_handlers catches)
// for its lifetime, so that a temporary is never created without being
// listed, nor renamed while still listed.
class TerminationBlock {
 public:
  TerminationBlock();
  ~TerminationBlock();
  TerminationBlock(const TerminationBlock&) = delete;
  TerminationBlock& operator=(const TerminationBlock&) = delete;

 private:
  sigset_t saved_;
};

// Lists / unlists a temporary the run has created, by its name in the
// directory `dirfd` (open for the life of the temporary). False when the
// name is too long or the list is full (the caller then refuses to create it).
// Call with the signals blocked.
bool list_temporary(int dirfd, const std::string& name);
void unlist_temporary(int dirfd, const std::string& name);

// SIGPIPE and SIGXFSZ ignored (a closed console must not stop the analysis; a
// write past the file-size limit fails and is reported); every other signal
// that ends a process and can be caught without taking over a fault
// (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT, SIGABRT, the real-time
// signals) removes the listed temporaries and ends the process by the same
// signal, until finish_regardless_of_signals. Starts with no signal noted.
void install_signal_handlers();

// Called (with the termination signals blocked) once the run's outcome is in
// place: the rename of the result has happened, and a death by a signal would
// tell that the old file, or none, is there. From then on a termination
// signal ends nothing: the handler notes the first and returns, and the
// process finishes what little is left and exits by its own status. Without
// install_signal_handlers this has no effect.
void finish_regardless_of_signals();

// The first termination signal that arrived after
// finish_regardless_of_signals, or 0.
int signal_after_finish();

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed (as
// cron or a daemon may start a program), so that no file the program opens
// later takes their place and receives what is meant for a standard stream.
void ensure_standard_descriptors();

}  // namespace vespra
