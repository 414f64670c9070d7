// Preloaded into the renderer by a test: fdatasync of a regular file fails
// with EIO, as a disk that cannot write the data back makes it fail. The
// failure is reported once, as the kernel does: a later fsync of the same
// file succeeds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" int fdatasync(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return -1;
  if (!S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  errno = EIO;
  return -1;
}
