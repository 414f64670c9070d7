/*
 * Opens a FIFO, a character device or one of the process's descriptors as an output and commits it
 * by flushing and closing. The descriptor is duplicated or opened afresh, checked, then handed to
 * Adopt.
 */
#include "output/output_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zentrovia {

StreamOutput::StreamOutput(OutputTarget target, const std::string& path) {
  int fd = -1;
  if (target.kind == OutputTarget::Kind::kDescriptor) {
    // The copy goes to descriptor 3 or above, never standard input, output or error, and closing
    // it leaves the original open.
    fd = fcntl(target.descriptor, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) RefuseOutput(path, std::strerror(errno));
  } else {
    fd = openat(target.folder.get(), target.name.c_str(),
                O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) RefuseOutput(path, std::strerror(errno));
    struct stat status;
    // A different file put under the name after resolution has another device or inode and is
    // refused.
    if (fstat(fd, &status) != 0 || status.st_dev != target.status.st_dev ||
        status.st_ino != target.status.st_ino) {
      close(fd);
      RefuseOutput(path, "it changed while being opened");
    }
    // A terminal shows no picture; "-" on one is refused the same way.
    if (isatty(fd)) {
      close(fd);
      RefuseOutput(path, "it is a terminal");
    }
  }
  Adopt(fd, path);
}

StreamOutput::~StreamOutput() {
  if (file_ != nullptr) std::fclose(file_);
}

bool StreamOutput::Commit(std::string& error) {
  int cause = 0;
  // errno can be 0 when only the error flag is set, so EIO is reported instead.
  if (std::fflush(file_) != 0 || std::ferror(file_)) cause = errno != 0 ? errno : EIO;
  // The first failure wins; file_ is cleared so the destructor does not close it again.
  if (std::fclose(file_) != 0 && cause == 0) cause = errno;
  file_ = nullptr;
  if (cause == 0) return true;
  error = std::strerror(cause);
  return false;
}

}  // namespace zentrovia
