// Preloaded into the renderer by a test: opening with O_TMPFILE fails as on
// a file system without unnamed files, so that the named temporary file is
// used instead.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using OpenAt = int (*)(int, const char*, int, ...);

// `real` (openat or openat64) unless O_TMPFILE is asked for.
int Open(const char* real, int folder, const char* path, int flags, va_list arguments) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(arguments, mode_t) : 0;
  return reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, real))(folder, path, flags, mode);
}

}  // namespace

extern "C" int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int fd = Open("openat", folder, path, flags, arguments);
  va_end(arguments);
  return fd;
}

extern "C" int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int fd = Open("openat64", folder, path, flags, arguments);
  va_end(arguments);
  return fd;
}
