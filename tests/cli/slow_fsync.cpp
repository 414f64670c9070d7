// Preloaded into the renderer by a test: fsync takes a third of a second, as
// on a slow disk, so that a frame is still being made whole while the frames
// after it are drawn.
#include <dlfcn.h>
#include <unistd.h>

extern "C" int fsync(int fd) {
  usleep(300000);
  using Fsync = int (*)(int);
  return reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"))(fd);
}
