// Where the renderer's picture goes, chosen by what the output path names:
// - nothing yet, or a regular file: the picture goes to a temporary file
//   beside it, which replaces it only once complete;
// - a symbolic link: the link is followed to its final target, which is then
//   treated as above (the link stays);
// - a character device or a FIFO: written to as a stream;
// - "-": standard output, as a stream;
// - a directory, a socket, a block device: refused.
#pragma once

#include <cstdio>
#include <string>

namespace zentrovia {

class OutputFile {
 public:
  // Opens the output; throws UsageError when it cannot be written.
  explicit OutputFile(const std::string& path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless committed.
  ~OutputFile();

  std::FILE* file() const { return file_; }

  // Flushes what was written and, for a replaced file, gives the complete
  // file its final name. False with the cause in `error` when that fails.
  bool Commit(std::string& error);

 private:
  void OpenReplacement(const std::string& target, bool exists, unsigned mode);
  void OpenStream(const std::string& target);
  void RemoveTemp();

  std::string path_;    // as given, for messages
  std::string target_;  // the file replaced, links followed
  std::string temp_;    // the temporary file; empty for a stream
  std::FILE* file_ = nullptr;
  bool ownsFile_ = true;  // false for standard output
  unsigned mode_ = 0644;
  bool committed_ = false;
};

}  // namespace zentrovia
