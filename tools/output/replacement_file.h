// An output that replaces its file whole: the picture is written to an
// unnamed file in the target's folder, which gets the name only once
// complete (replacing the old file, whose permissions, owner and group it
// keeps where the caller may set them). Where the file system has no unnamed
// files, a named temporary file beside the target takes its place
// (temp_file.h). A run that fails leaves neither the picture nor a
// temporary file, and the old file as it was: the file is closed, which can
// still fail, before it takes the name.
#pragma once

#include <string>

#include "output/output_file.h"
#include "output/output_path.h"
#include "output/temp_file.h"

namespace zentrovia {

class ReplacementFile final : public OutputFile {
 public:
  // Opens a new file for `target` (kNewFile or kRegularFile), found for
  // `path`; throws UsageError when the target cannot be replaced.
  ReplacementFile(OutputTarget target, const std::string& path);
  // Drops the picture and a temporary file unless committed.
  ~ReplacementFile() override;

  bool Commit(std::string& error) override;
  bool SyncsOnCommit() const override { return true; }

 private:
  bool LinkUnnamed(int fd, int& cause);
  bool GiveFinalName(int fd, int& cause);

  std::string path_;  // as given, for messages
  OutputTarget target_;
  bool unnamed_ = false;  // the file has no name yet (O_TMPFILE)
  TempFile temp_;         // its temporary name in target_.folder, if it has one
  bool named_ = false;    // it has its final name
};

}  // namespace zentrovia
