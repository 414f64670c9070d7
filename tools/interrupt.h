// What the renderer undoes when SIGINT, SIGTERM or SIGHUP ends it: the
// temporary output file is removed and a progress line erased; the signal
// then ends the process as usual.
#pragma once

namespace zentrovia {

// Installs the handlers (signals that are ignored, as under nohup, stay
// ignored) and ignores SIGXFSZ, so that a file-size limit shows as a failed
// write instead of killing the process with its temporary file in place.
void InstallInterruptCleanup();

// The temporary file to remove, or nullptr for none. The text must stay valid
// while it is set. A handler may read it at any moment: so that none runs
// between creating the file and setting it, the caller blocks signals on its
// thread around both (pthread_sigmask); the program's other threads start
// with them blocked (helper_thread.h).
void SetPendingTemp(const char* path);

// Whether a progress line is on standard error, to be erased.
void SetProgressLineShown(bool shown);

}  // namespace zentrovia
