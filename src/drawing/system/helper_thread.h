// Threads that leave the program's signals to the main thread. A signal sent
// to the process as a whole is handled by any thread that does not block it:
// helper threads start with such signals blocked, so that the main thread
// alone runs the handlers, and holds them off while it blocks them itself.
#pragma once

#include <signal.h>

#include <system_error>
#include <thread>
#include <utility>

namespace zentrovia {

// The signals sent to the process as a whole: all but those the kernel sends
// a thread for what that thread itself does (faults, and writes to a closed
// pipe or past the file size limit).
sigset_t ProcessSignals();

// Every signal.
sigset_t AllSignals();

// While it lives, the calling thread blocks the signals of `set` on top of
// those it blocks already. A thread started meanwhile inherits the mask: with
// ProcessSignals(), the program's signal handlers run on the threads that
// never block them, the main thread.
class SignalsBlocked {
 public:
  explicit SignalsBlocked(const sigset_t& set);
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Starts a thread running body() with the process's signals blocked. When
// the thread cannot be started, throws std::system_error saying so.
template <class Body>
std::thread StartHelperThread(Body&& body) {
  const SignalsBlocked blocked(ProcessSignals());
  try {
    return std::thread(std::forward<Body>(body));
  } catch (const std::system_error& e) {
    throw std::system_error(e.code(), "cannot start a thread");
  }
}

}  // namespace zentrovia
