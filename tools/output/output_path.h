// Where an output path leads. The path is walked one name at a time through
// directory descriptors, never as a string handed to the kernel whole, so
// that the folder found is the folder written to and every symbolic link on
// the way is seen:
// - a link in a sticky folder that everybody may write to (such as /tmp) is
//   followed only when it belongs to the caller or to the folder's owner,
//   whatever the system's own setting for such links says;
// - a link of the process file system that names one of this process's open
//   descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N, a shell's >(...))
//   is that descriptor, not a name: the output is written to it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace zentrovia {

// An open file descriptor, closed with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Descriptor() { Reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct OutputTarget {
  enum class Kind {
    kNewFile,      // `name` does not exist yet in `folder`
    kRegularFile,  // `name` in `folder` is a regular file, to be replaced
    kStream,       // `name` in `folder` is a FIFO or a character device
    kDescriptor,   // the open descriptor `descriptor` of this process
  };
  Kind kind = Kind::kNewFile;
  Descriptor folder;            // not for kDescriptor
  struct stat folderStatus {};  // not for kDescriptor
  std::string name;             // the final name in `folder`
  struct stat status {};        // of what was found (not for kNewFile)
  int descriptor = -1;
};

// The folder that the text of a path up to its last slash led to, kept for
// paths that begin with the same text (the frames of a sequence).
struct OutputFolderCache {
  std::string text;
  Descriptor folder;
};

// Throws the UsageError that says `path` cannot be written, and `why`.
[[noreturn]] void RefuseOutput(const std::string& path, const std::string& why);

// Resolves `path` ("-" is standard output). Throws UsageError, naming `path`,
// for what cannot be an output: a directory, a socket, a block device, a
// missing folder, a link that may not be followed, a descriptor that is not
// open for writing or is a terminal.
OutputTarget ResolveOutput(const std::string& path, OutputFolderCache* cache = nullptr);

// Throws UsageError when an existing regular file could not be replaced by
// the caller: one it could not open for writing, or, in a sticky folder, one
// that neither it nor the folder's owner owns.
void CheckReplaceable(const OutputTarget& target, const std::string& path);

}  // namespace zentrovia
