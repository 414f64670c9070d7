/*
 * Builds the signal sets that helper threads block, and a scoped mask change that blocks a set and
 * restores the earlier mask.
 */
#include "system/helper_thread.h"

namespace zentrovia {

sigset_t ProcessSignals() {
  sigset_t set;
  sigfillset(&set);
  for (int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGPIPE, SIGXFSZ})
    sigdelset(&set, own);
  return set;
}

sigset_t AllSignals() {
  sigset_t set;
  sigfillset(&set);
  return set;
}

SignalsBlocked::SignalsBlocked(const sigset_t& set) {
  // SIG_BLOCK adds the set to the current mask; previous_ keeps the old mask for the destructor.
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

SignalsBlocked::~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace zentrovia
