// What the renderer undoes when a signal that it may catch ends it (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU or SIGPIPE):
// a named temporary output file is removed and a progress line erased; the
// signal then ends the process as usual.
#pragma once

#include <string>

namespace zentrovia {

// Installs the handlers (signals that are ignored, as under nohup, stay
// ignored) and ignores SIGXFSZ, so that a file-size limit shows as a failed
// write instead of killing the process with its temporary file in place.
void InstallInterruptCleanup();

// A temporary file to remove: `name` in the folder open as `folder`. Never
// changed once made, so that a handler sees a whole pair or none.
struct PendingTemp {
  const int folder;
  const std::string name;
};

// Publishes the temporary file to remove, or nullptr for none. `temp` must
// stay valid until the owner has published another one (or nullptr) and
// while a handler may still run with it: owners keep it for their lifetime.
// A handler may read it at any moment: so that none runs between making the
// file and publishing it, the caller blocks signals on its thread around
// both (SignalsBlocked); the program's other threads start with them blocked
// (helper_thread.h).
void SetPendingTemp(const PendingTemp* temp);

// Whether a progress line is on standard error, to be erased.
void SetProgressLineShown(bool shown);

}  // namespace zentrovia
