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
// nullptr for none. Both must stay valid while set; the caller blocks the
// signals while it changes.
void SetPendingTemp(int folder, const char* name);

// Whether a progress line is on standard error, to be erased.
void SetProgressLineShown(bool shown);

}  // namespace zentrovia
