/*
 * Blocks every signal except the fault and error ones on the calling thread while the object
 * lives, then restores the earlier mask.
 */
#include "helper_thread.h"

namespace zentrovia {

ProcessSignalsBlocked::ProcessSignalsBlocked() {
  sigset_t blocked;
  sigfillset(&blocked);
  // Signals raised by this thread's own faults or failed writes stay deliverable.
  for (int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGPIPE, SIGXFSZ})
    sigdelset(&blocked, own);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
}

ProcessSignalsBlocked::~ProcessSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace zentrovia
