#include "output/replacement_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zentrovia {
namespace {

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether the unnamed file `fd` can be given a name through /proc (mounted).
bool ProcLinkReaches(int fd) {
  struct stat viaProc, direct;
  return stat(ProcPath(fd).c_str(), &viaProc) == 0 && fstat(fd, &direct) == 0 &&
         viaProc.st_dev == direct.st_dev && viaProc.st_ino == direct.st_ino;
}

}  // namespace

ReplacementFile::ReplacementFile(OutputTarget target, const std::string& path)
    : path_(path), target_(std::move(target)) {
  if (target_.kind == OutputTarget::Kind::kRegularFile) CheckReplaceable(target_, path);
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
    // Locked like a named temporary file, for the moment it has a
    // temporary name before it takes the final one.
    LockForWriting(fd);
  } else if (cause == EOPNOTSUPP || cause == EISDIR || cause == EINVAL) {
    // No unnamed files on this file system: a named one, removed when the
    // run fails or a signal that can be caught ends it; those of runs that
    // were killed outright go first.
    RemoveLeftoverTemps(folder, target_.name);
    fd = temp_.Create(folder, target_.name, mode);
    cause = errno;
  }
  if (fd < 0) RefuseOutput(path_, std::strerror(cause));
  Adopt(fd, path_);
}

ReplacementFile::~ReplacementFile() {
  if (file_ != nullptr) std::fclose(file_);
}

// Gives the complete unnamed file a name in the target's folder: the final
// name itself when nothing has it, else a temporary name, renamed over the
// old file afterwards (no file can take the place of another by linking).
bool ReplacementFile::LinkUnnamed(int fd, int& cause) {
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
    if (link(target_.name)) {
      named_ = true;
      return true;
    }
    if (errno != EEXIST) {
      cause = errno;
      return false;
    }
  }
  if (temp_.LinkAs(folder, target_.name, link)) return true;
  cause = errno;
  return false;
}

// Links or renames the file `fd` to its final name, while the lock on it holds.
bool ReplacementFile::GiveFinalName(int fd, int& cause) {
  if (unnamed_ && !LinkUnnamed(fd, cause)) return false;
  if (named_) return true;
  const int folder = target_.folder.get();
  if (renameat(folder, temp_.name().c_str(), folder, target_.name.c_str()) != 0) {
    cause = errno;
    return false;
  }
  temp_.Keep();
  named_ = true;
  return true;
}

bool ReplacementFile::Commit(std::string& error) {
  int cause = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) cause = errno != 0 ? errno : EIO;
  const int fd = fileno(file_);
  if (cause == 0 && target_.kind == OutputTarget::Kind::kRegularFile) {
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
  // The close comes before the file has its name, since it can still fail
  // (a quota, NFS writing back): a descriptor of the same open file keeps
  // the file, and its lock, for naming it afterwards.
  const Descriptor kept(cause == 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1);
  if (cause == 0 && !kept) cause = errno;
  if (std::fclose(file_) != 0 && cause == 0) cause = errno;
  file_ = nullptr;
  if (cause == 0) GiveFinalName(kept.get(), cause);
  if (cause != 0) {
    error = std::strerror(cause);
    return false;  // a temporary name goes with temp_
  }
  return true;
}

}  // namespace zentrovia
