// Where the renderer's picture goes, chosen by what the output path leads to
// (see output/output_path.h for how it is followed):
// - nothing yet, or a regular file: the picture is written to an unnamed file
//   in the same folder, which gets the name only once complete (replacing the
//   old file, whose permissions, owner and group it keeps where the caller
//   may set them). Where the file system has no unnamed files, a named
//   temporary file beside the target takes its place;
// - a FIFO or a character device: written to as a stream;
// - one of the process's open descriptors ("-", /dev/stdout, /dev/fd/N):
//   written to as that descriptor, from its current offset (appended when it
//   was opened to append); nothing is replaced;
// - a directory, a socket, a block device: refused.
#pragma once

#include <cstdio>
#include <string>

#include "output/output_path.h"

namespace zentrovia {

class OutputFile {
 public:
  // Opens the output; throws UsageError when it cannot be written.
  explicit OutputFile(const std::string& path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Drops the picture (and a named temporary file) unless committed.
  ~OutputFile();

  std::FILE* file() const { return file_; }

  // Flushes what was written and, for a replaced file, gives the complete
  // file its final name. False with the cause in `error` when that fails.
  bool Commit(std::string& error);

 private:
  void OpenReplacement();
  void OpenStream(int fd);
  bool LinkUnnamed(int fd, int& cause);
  bool SetTempName(const std::string& name);
  void RemoveTemp();

  std::string path_;  // as given, for messages
  OutputTarget target_;
  bool replacing_ = false;  // the picture goes to a new file that takes the name
  bool unnamed_ = false;    // that file has no name yet (O_TMPFILE)
  std::string temp_;        // its temporary name in target_.folder, if it has one
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace zentrovia
