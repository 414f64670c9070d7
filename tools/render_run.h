// One run of the renderer: the command line in, the picture out.
#pragma once

namespace zentrovia {

// Returns the exit status; throws UsageError for misuse.
int RunRenderer(int argc, char** argv);

}  // namespace zentrovia
