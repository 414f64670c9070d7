// What the renderer undoes when a signal that it may catch ends it (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU or SIGPIPE):
// a named temporary output file is removed and a progress line erased; the
// signal then ends the process as usual.
#pragma once

namespace zentrovia {

// Installs the handlers (signals that are ignored, as under nohup, stay
// ignored) and ignores SIGXFSZ, so that a file-size limit shows as a failed
// write instead of killing the process with its temporary file in place.
void InstallInterruptCleanup();

// The temporary file to remove: `name` in the folder open as `folder`, or
// nullptr for none. Both must stay valid while set. A handler may read it at
// any moment: so that none runs between making the file and setting it, the
// caller blocks signals on its thread around both (pthread_sigmask); the
// program's other threads start with them blocked (helper_thread.h).
void SetPendingTemp(int folder, const char* name);

// Whether a progress line is on standard error, to be erased.
void SetProgressLineShown(bool shown);

}  // namespace zentrovia
