// SPDX-License-Identifier: MIT
#include "output/tempnames.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace vespra {

namespace {

constexpr int kSlots = 8;
// Faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) are left to their
// default or to a sanitizer's handler.
constexpr int kTermSignals[] = {SIGTERM, SIGINT,    SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM,
                                SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT, SIGABRT};

template <class F>
void for_each_termination_signal(F f) {
  for (int s : kTermSignals) f(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
}

// A slot is used when `used` is set; the name is written before `used` is set
// and only cleared after it is reset, so the handler never sees a half name.
struct Slot {
  int dirfd;
  char name[NAME_MAX + 1];
  volatile sig_atomic_t used;
};

Slot g_slots[kSlots];  // process-wide: see the header
// Set once the run's outcome is published; then the first signal after it.
volatile sig_atomic_t g_finishing = 0;
volatile sig_atomic_t g_signal_after_finish = 0;

}  // namespace

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  for_each_termination_signal([&set](int s) { sigaddset(&set, s); });
  return set;
}

namespace {

extern "C" void on_terminate(int sig) {
  if (g_finishing) {
    // The result is in place: a killed status would say it is not.
    if (g_signal_after_finish == 0) g_signal_after_finish = sig;
    return;
  }
  const int saved = errno;
  for (Slot& s : g_slots)
    if (s.used) unlinkat(s.dirfd, s.name, 0);
  // End by the same signal, so the parent sees how the run ended.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  errno = saved;
}

}  // namespace

TerminationBlock::TerminationBlock() {
  const sigset_t set = termination_set();
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

TerminationBlock::~TerminationBlock() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

bool list_temporary(int dirfd, const std::string& name) {
  if (name.size() > NAME_MAX) return false;
  for (Slot& s : g_slots) {
    if (s.used) continue;
    s.dirfd = dirfd;
    std::memcpy(s.name, name.c_str(), name.size() + 1);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    s.used = 1;
    return true;
  }
  return false;
}

void unlist_temporary(int dirfd, const std::string& name) {
  for (Slot& s : g_slots) {
    if (s.used && s.dirfd == dirfd && name == s.name) {
      s.used = 0;
      __atomic_signal_fence(__ATOMIC_SEQ_CST);
      return;
    }
  }
}

void finish_regardless_of_signals() { g_finishing = 1; }

int signal_after_finish() { return g_signal_after_finish; }

void install_signal_handlers() {
  g_finishing = 0;
  g_signal_after_finish = 0;
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
  sigaction(SIGXFSZ, &ign, nullptr);

  struct sigaction term {};
  term.sa_handler = on_terminate;
  term.sa_mask = termination_set();  // one handler at a time
  for_each_termination_signal([&term](int s) {
    // A signal ignored by whoever started us (nohup) stays ignored.
    struct sigaction old {};
    sigaction(s, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;
    sigaction(s, &term, nullptr);
  });
}

void ensure_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open(2) takes the lowest free descriptor, which is this one.
    const int got = open("/dev/null", O_RDWR);
    if (got >= 0 && got != fd) close(got);
  }
}

}  // namespace vespra
