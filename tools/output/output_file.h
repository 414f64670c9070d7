// Where the renderer's picture goes, chosen by what the output path leads to
// (see output/output_path.h for how it is followed):
// - nothing yet, or a regular file: a ReplacementFile (replacement_file.h),
//   which takes the name only once the picture is complete;
// - a FIFO or a character device other than a terminal: a StreamOutput
//   (output_stream.h), written to as it goes;
// - one of the process's open descriptors ("-", /dev/stdout, /dev/fd/N): a
//   StreamOutput too, written to as that descriptor, from its current offset
//   (appended when it was opened to append); nothing is replaced;
// - a directory, a socket, a block device, a terminal: refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace zentrovia {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Drops the picture unless committed.
  virtual ~OutputFile() = default;

  std::FILE* file() const { return file_; }

  // Writes out what was written and closes the output; a replaced file gets
  // its final name. False with the cause in `error` when that fails.
  virtual bool Commit(std::string& error) = 0;

  // Whether Commit waits for the file to reach the disk (an fsync) before
  // the file counts as written.
  virtual bool SyncsOnCommit() const { return false; }

 protected:
  // Takes `fd` as the output, buffered; throws UsageError naming `path`
  // (with `fd` closed) when it cannot.
  void Adopt(int fd, const std::string& path);

  std::FILE* file_ = nullptr;

 private:
  // The stream's buffer: given to it, since a size alone is ignored by
  // glibc, which then buffers 4 KiB. Outlives the stream, which the derived
  // classes close.
  std::unique_ptr<char[]> buffer_;
};

// Writes `parts` to `file` in order, after what it holds: that first, then
// the parts with as few writes as the descriptor takes, not copied through
// the stream's buffer. False, with errno set, when a write fails.
bool WriteParts(std::FILE* file, std::span<const std::span<const uint8_t>> parts);

// The bytes of `parts` in all.
std::size_t PartsBytes(std::span<const std::span<const uint8_t>> parts);

// Opens the output of `path`; throws UsageError when it cannot be written.
std::unique_ptr<OutputFile> OpenOutput(const std::string& path);

}  // namespace zentrovia
