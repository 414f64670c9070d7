/*
 * Holds the temporary file to remove and the progress flag in atomics, which the handler
 * CleanUpAndDie may read at any moment. The handler removes the file, erases the line with a
 * carriage return and an erase-to-end-of-line sequence, then raises the signal again.
 */
#include "output/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace zentrovia {
namespace {

std::atomic<const PendingTemp*> pendingTemp{nullptr};
std::atomic<bool> progressShown{false};

void CleanUpAndDie(int number) {
  if (const PendingTemp* temp = pendingTemp.load()) unlinkat(temp->folder, temp->name.c_str(), 0);
  if (progressShown.load()) {
    static const char kErase[] = "\r\033[K";
    // sizeof minus one leaves out the terminating zero; a failed write is ignored, since the
    // process is ending.
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, kErase, sizeof kErase - 1);
  }
  std::raise(number);  // the handler is reset: this ends the process
}

}  // namespace

void InstallInterruptCleanup() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPIPE}) {
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    if (action.sa_handler == SIG_IGN) continue;
    action.sa_handler = CleanUpAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

void SetPendingTemp(const PendingTemp* temp) { pendingTemp.store(temp); }

void SetProgressLineShown(bool shown) { progressShown.store(shown); }

}  // namespace zentrovia
