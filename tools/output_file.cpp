/*
 * Opens the output a path names and commits it. "-" writes to standard output directly. Any other
 * path has its symbolic links followed by hand to a final name. A missing or regular file gets a
 * temporary file beside it, renamed over the target at Commit, while a FIFO or character device is
 * opened directly. The temporary name is passed to SetPendingTemp, and a destructor without a
 * successful Commit removes the file.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <vector>

#include "interrupt.h"
#include "options.h"

namespace zentrovia {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit when resolving paths
// 1 MiB of stdio buffering for every output opened by the constructor.
constexpr std::size_t kStreamBuffer = std::size_t{1} << 20;

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw UsageError{"cannot write " + Quoted(path) + ": " + why};
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // With no slash, the prefix is empty, so a relative link resolves from the current folder; "a/b"
  // gives "a/".
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// The file mode creation mask, read without setting it (umask() would change
// it for every thread for a moment). Linux shows it in /proc; elsewhere the
// usual 022.
mode_t CurrentUmask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  unsigned mask = 022;
  if (status != nullptr) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      // Only the first Umask line is read; without one, 022 holds.
      if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    }
    std::fclose(status);
  }
  return static_cast<mode_t>(mask & 0777);
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
  InstallInterruptCleanup();
  if (path == "-") {
    if (isatty(STDOUT_FILENO)) Refuse(path, "standard output is a terminal");
    file_ = stdout;
    // Not owned, so the destructor never closes stdout.
    ownsFile_ = false;
    return;
  }

  // Follow symbolic links to the file they finally name, which may not exist yet.
  std::string target = path;
  struct stat status;
  bool exists = false;
  for (int hops = 0;; ++hops) {
    // lstat, not stat, so each link is seen; ENOENT ends the walk at a name that does not exist
    // yet.
    if (lstat(target.c_str(), &status) != 0) {
      if (errno != ENOENT) Refuse(path, std::strerror(errno));
      break;
    }
    if (!S_ISLNK(status.st_mode)) {
      exists = true;
      break;
    }
    // Reaching kMaxLinks links is refused as a loop.
    if (hops == kMaxLinks) Refuse(path, std::strerror(ELOOP));
    // st_size is the link text's length, or 255 when 0; one spare byte shows truncation: a result
    // filling the buffer means the link grew since lstat.
    std::vector<char> link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
    const ssize_t length = readlink(target.c_str(), link.data(), link.size());
    if (length < 0) Refuse(path, std::strerror(errno));
    if (static_cast<std::size_t>(length) >= link.size()) Refuse(path, "symbolic link changed");
    const std::string next(link.data(), static_cast<std::size_t>(length));
    // A relative link counts from the link's own folder: "out/x" holding "y" leads to "out/y".
    target = next.front() == '/' ? next : DirectoryOf(target) + next;
  }
  target_ = target;

  if (!exists || S_ISREG(status.st_mode)) {
    OpenReplacement(target, exists, exists ? status.st_mode & 07777 : 0);
  } else if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
    OpenStream(target);
  } else if (S_ISDIR(status.st_mode)) {
    Refuse(path, "it is a directory");
  } else if (S_ISSOCK(status.st_mode)) {
    Refuse(path, "it is a socket");
  } else if (S_ISBLK(status.st_mode)) {
    Refuse(path, "it is a block device");
  } else {
    Refuse(path, "it is not a regular file");
  }
  setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
}

void OutputFile::OpenReplacement(const std::string& target, bool exists, unsigned mode) {
  if (exists) {
    mode_ = mode;  // the replaced file keeps its permissions
  } else {
    // As open with 0666 would give: with umask 022, 0644.
    mode_ = 0666 & ~CurrentUmask();
  }
  // mkostemp replaces the six X characters in place.
  temp_ = target + ".tmpXXXXXX";
  // No signal between creating the file and recording its name.
  sigset_t all, previous;
  sigfillset(&all);
  // All signals are blocked, so the file can never exist unrecorded.
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  const int fd = mkostemp(temp_.data(), O_CLOEXEC);
  // Saved before pthread_sigmask can change errno.
  const int error = errno;
  if (fd >= 0) SetPendingTemp(temp_.c_str());
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) {
    temp_.clear();
    Refuse(path_, std::strerror(error));
  }
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int cause = errno;
    close(fd);
    // RemoveTemp unlinks the file and withdraws the pending name.
    RemoveTemp();
    Refuse(path_, std::strerror(cause));
  }
}

void OutputFile::OpenStream(const std::string& target) {
  const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) Refuse(path_, std::strerror(errno));
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int cause = errno;
    close(fd);
    Refuse(path_, std::strerror(cause));
  }
}

OutputFile::~OutputFile() {
  if (file_ != nullptr && ownsFile_) std::fclose(file_);
  if (!committed_) RemoveTemp();
}

void OutputFile::RemoveTemp() {
  if (temp_.empty()) return;
  SetPendingTemp(nullptr);
  unlink(temp_.c_str());
  temp_.clear();
}

bool OutputFile::Commit(std::string& error) {
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  int cause = ok ? 0 : (errno != 0 ? errno : EIO);
  if (!temp_.empty()) {
    const int fd = fileno(file_);
    // mkostemp creates 0600, so the recorded mode is set here; fsync precedes the rename.
    if (ok && (fchmod(fd, mode_) != 0 || fsync(fd) != 0)) {
      ok = false;
      cause = errno;
    }
    if (std::fclose(file_) != 0 && ok) {
      ok = false;
      cause = errno;
    }
    file_ = nullptr;
    // On any failure temp_ stays set and the destructor removes the file.
    if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) {
      ok = false;
      cause = errno;
    }
    if (ok) {
      SetPendingTemp(nullptr);
      temp_.clear();
    }
  }
  if (!ok) {
    error = std::strerror(cause);
    return false;
  }
  // Keeps the destructor from removing a file already renamed.
  committed_ = true;
  return true;
}

}  // namespace zentrovia
