#include "output/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace zentrovia {
namespace {

std::atomic<int> pendingFolder{AT_FDCWD};
std::atomic<const char*> pendingTemp{nullptr};
std::atomic<bool> progressShown{false};

void CleanUpAndDie(int number) {
  if (const char* temp = pendingTemp.load()) unlinkat(pendingFolder.load(), temp, 0);
  if (progressShown.load()) {
    static const char kErase[] = "\r\033[K";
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

void SetPendingTemp(int folder, const char* name) {
  pendingFolder.store(folder);
  pendingTemp.store(name);
}

void SetProgressLineShown(bool shown) { progressShown.store(shown); }

}  // namespace zentrovia
