// An output written to as it goes: a FIFO, a character device that is not a
// terminal, or one of the process's open descriptors.
#pragma once

#include <string>

#include "output/output_file.h"
#include "output/output_path.h"

namespace zentrovia {

class StreamOutput final : public OutputFile {
 public:
  // Opens `target` (kStream or kDescriptor), found for `path`; throws
  // UsageError when it cannot be written.
  StreamOutput(OutputTarget target, const std::string& path);
  ~StreamOutput() override;

  bool Commit(std::string& error) override;
};

}  // namespace zentrovia
