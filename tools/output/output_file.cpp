#include "output/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

#include "common/cli_types.h"
#include "output/interrupt.h"

namespace zentrovia {
namespace {

constexpr std::size_t kStreamBuffer = std::size_t{1} << 20;
constexpr int kNameAttempts = 100;

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw UsageError{"cannot write " + Quoted(path) + ": " + why};
}

// Blocks every signal for the calling thread while it lives, so that a
// temporary name is never made without being recorded for removal.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// A fresh temporary name for `name`: ".tmp" and six random letters after as
// much of it as fits in a file name (cut between UTF-8 characters).
std::string TempName(const std::string& name) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t mixed = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
                           static_cast<uint64_t>(getpid());
    for (std::size_t k = 0; k < sizeof random; ++k) random[k] = static_cast<unsigned char>(mixed >> (8 * k));
  }
  std::size_t keep = std::min(name.size(), std::size_t{NAME_MAX} - 4 - sizeof random);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
    --keep;
  std::string temp = name.substr(0, keep) + ".tmp";
  for (const unsigned char r : random) temp += kLetters[r % (sizeof kLetters - 1)];
  return temp;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether the unnamed file `fd` can be given a name through /proc (mounted).
bool ProcLinkReaches(int fd) {
  struct stat viaProc, direct;
  return stat(ProcPath(fd).c_str(), &viaProc) == 0 && fstat(fd, &direct) == 0 &&
         viaProc.st_dev == direct.st_dev && viaProc.st_ino == direct.st_ino;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
  InstallInterruptCleanup();
  target_ = ResolveOutput(path);
  switch (target_.kind) {
    case OutputTarget::Kind::kRegularFile:
      CheckReplaceable(target_, path);
      OpenReplacement();
      break;
    case OutputTarget::Kind::kNewFile:
      OpenReplacement();
      break;
    case OutputTarget::Kind::kStream: {
      const int fd = openat(target_.folder.get(), target_.name.c_str(),
                            O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) Refuse(path_, std::strerror(errno));
      struct stat status;
      if (fstat(fd, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))) {
        close(fd);
        Refuse(path_, "it changed while being opened");
      }
      OpenStream(fd);
      break;
    }
    case OutputTarget::Kind::kDescriptor: {
      const int fd = fcntl(target_.descriptor, F_DUPFD_CLOEXEC, 3);
      if (fd < 0) Refuse(path_, std::strerror(errno));
      OpenStream(fd);
      break;
    }
  }
  setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
}

void OutputFile::OpenReplacement() {
  replacing_ = true;
  const int folder = target_.folder.get();
  // A new file is made with the permissions the umask (or the folder's
  // default ACL) gives; a replacement gets the old file's at the end.
  const mode_t mode = target_.kind == OutputTarget::Kind::kNewFile ? 0666 : 0600;
  int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0 && !ProcLinkReaches(fd)) {
    close(fd);
    fd = -1;
    errno = EOPNOTSUPP;
  }
  int cause = errno;
  if (fd >= 0) {
    unnamed_ = true;
  } else if (cause == EOPNOTSUPP || cause == EISDIR || cause == EINVAL) {
    // No unnamed files on this file system: a named one, removed when the
    // run fails or a signal that can be caught ends it.
    SignalsBlocked blocked;
    for (int attempt = 0; fd < 0 && attempt < kNameAttempts; ++attempt) {
      temp_ = TempName(target_.name);
      fd = openat(folder, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      cause = errno;
      if (fd < 0 && cause != EEXIST) break;
    }
    if (fd >= 0) {
      SetPendingTemp(folder, temp_.c_str());
    } else {
      temp_.clear();
    }
  }
  if (fd < 0) Refuse(path_, std::strerror(cause));
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    cause = errno;
    close(fd);
    RemoveTemp();
    Refuse(path_, std::strerror(cause));
  }
}

void OutputFile::OpenStream(int fd) {
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int cause = errno;
    close(fd);
    Refuse(path_, std::strerror(cause));
  }
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_) RemoveTemp();
}

void OutputFile::RemoveTemp() {
  if (temp_.empty()) return;
  SignalsBlocked blocked;
  SetPendingTemp(AT_FDCWD, nullptr);
  unlinkat(target_.folder.get(), temp_.c_str(), 0);
  temp_.clear();
}

// Gives the complete unnamed file a name in the target's folder: the final
// name itself when nothing has it, else a temporary name, renamed over the
// old file afterwards (no file can take the place of another by linking).
bool OutputFile::LinkUnnamed(int fd, int& cause) {
  const int folder = target_.folder.get();
  const std::string proc = ProcPath(fd);
  const auto link = [&](const std::string& name) {
    if (linkat(AT_FDCWD, proc.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc, linking the descriptor itself needs a privilege.
    const int cause = errno;
    if (cause == ENOENT && linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    errno = cause;
    return false;
  };
  if (target_.kind == OutputTarget::Kind::kNewFile) {
    if (link(target_.name)) return true;
    if (errno != EEXIST) {
      cause = errno;
      return false;
    }
  }
  SignalsBlocked blocked;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = TempName(target_.name);
    if (link(temp)) {
      temp_ = std::move(temp);
      SetPendingTemp(folder, temp_.c_str());
      return true;
    }
    if (errno != EEXIST) break;
  }
  cause = errno;
  return false;
}

bool OutputFile::Commit(std::string& error) {
  int cause = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) cause = errno != 0 ? errno : EIO;
  if (cause == 0 && replacing_) {
    const int fd = fileno(file_);
    if (target_.kind == OutputTarget::Kind::kRegularFile) {
      // The replaced file's owner and group, as far as the caller may give
      // them (a user who may not give the file away keeps it, as sed -i
      // does), then its permissions, which a change of owner may clear.
      const struct stat& old = target_.status;
      if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM) cause = errno;
        else if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) cause = errno;
      }
      if (cause == 0 && fchmod(fd, old.st_mode & 07777) != 0) cause = errno;
    }
    if (cause == 0 && fsync(fd) != 0) cause = errno;
    if (cause == 0 && unnamed_) LinkUnnamed(fd, cause);
  }
  if (std::fclose(file_) != 0 && cause == 0) cause = errno;
  file_ = nullptr;
  if (cause == 0 && !temp_.empty() &&
      renameat(target_.folder.get(), temp_.c_str(), target_.folder.get(),
               target_.name.c_str()) != 0) {
    cause = errno;
  }
  if (cause != 0) {
    error = std::strerror(cause);
    return false;  // the destructor removes the temporary name
  }
  if (!temp_.empty()) {
    SignalsBlocked blocked;
    SetPendingTemp(AT_FDCWD, nullptr);
    temp_.clear();
  }
  committed_ = true;
  return true;
}

}  // namespace zentrovia
