// Preloaded into the renderer by a test: closing a regular file that is open
// for writing only (the renderer's output; standard streams aside) fails
// with EDQUOT, as a quota or NFS writing back can make a close fail. The file
// is closed all the same.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

bool IsOutput(int fd) {
  struct stat status;
  const int flags = fcntl(fd, F_GETFL);
  return fd > STDERR_FILENO && flags >= 0 && (flags & O_ACCMODE) == O_WRONLY &&
         fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

template <class Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int close(int fd) {
  const bool fail = IsOutput(fd);
  const int result = Real<int (*)(int)>("close")(fd);
  if (!fail || result != 0) return result;
  errno = EDQUOT;
  return -1;
}

extern "C" int fclose(FILE* file) {
  const bool fail = IsOutput(fileno(file));
  const int result = Real<int (*)(FILE*)>("fclose")(file);
  if (!fail || result != 0) return result;
  errno = EDQUOT;
  return EOF;
}
