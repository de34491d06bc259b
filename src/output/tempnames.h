// The run's temporary files, removed when a termination signal ends the run,
// and the signal dispositions of the program.
//
// The list is process-wide because a signal handler can reach nothing else.
// It is changed only with the termination signals blocked and read only by
// the handler, which does nothing but unlink(2) and re-raise.
#pragma once

#include <signal.h>

#include <string>

namespace vespra {

// Blocks SIGTERM, SIGINT and SIGHUP for its lifetime, so that a temporary is
// never created without being listed, nor renamed while still listed.
class TerminationBlock {
 public:
  TerminationBlock();
  ~TerminationBlock();
  TerminationBlock(const TerminationBlock&) = delete;
  TerminationBlock& operator=(const TerminationBlock&) = delete;

 private:
  sigset_t saved_;
};

// Lists / unlists the name of a temporary the run has created. False when the
// name is too long or the list is full (the caller then refuses to create it).
// Call with the signals blocked.
bool list_temporary(const std::string& path);
void unlist_temporary(const std::string& path);

// SIGPIPE and SIGXFSZ ignored (a closed console must not stop the analysis; a
// write past the file-size limit fails and is reported); SIGTERM, SIGINT and
// SIGHUP remove the listed temporaries and end the process by the same signal.
void install_signal_handlers();

}  // namespace vespra
