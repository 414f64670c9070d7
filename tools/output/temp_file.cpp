#include "output/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <vector>

#include "output/output_path.h"
#include "system/helper_thread.h"

namespace zentrovia {
namespace {

constexpr int kNameAttempts = 100;
constexpr std::size_t kRandomLetters = 6;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// As much of `name` as leaves room for the suffix in a file name (cut between
// UTF-8 characters), then ".tmp".
std::string TempPrefix(const std::string& name) {
  std::size_t keep = std::min(name.size(), std::size_t{NAME_MAX} - 4 - kRandomLetters);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
    --keep;
  return name.substr(0, keep) + ".tmp";
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string TempName(const std::string& name) {
  unsigned char random[kRandomLetters];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t mixed = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
                           static_cast<uint64_t>(getpid());
    for (std::size_t k = 0; k < sizeof random; ++k) random[k] = static_cast<unsigned char>(mixed >> (8 * k));
  }
  std::string temp = TempPrefix(name);
  for (const unsigned char r : random) temp += kLetters[r % (sizeof kLetters - 1)];
  return temp;
}

bool IsTempNameOf(std::string_view candidate, const std::string& name) {
  const std::string prefix = TempPrefix(name);
  return candidate.size() == prefix.size() + kRandomLetters && candidate.starts_with(prefix) &&
         std::all_of(candidate.begin() + static_cast<std::ptrdiff_t>(prefix.size()), candidate.end(),
                     IsLetter);
}

LockResult LockForWriting(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // l_start and l_len 0: the whole file, however long
  // A lock of the open file description, which another open file of the same
  // process does not share; process locks where the kernel has none.
  int result = fcntl(fd, F_OFD_SETLK, &lock);
  if (result != 0 && errno == EINVAL) result = fcntl(fd, F_SETLK, &lock);
  if (result == 0) return LockResult::kLocked;
  return errno == EAGAIN || errno == EACCES ? LockResult::kHeld : LockResult::kUnsupported;
}

bool NameIsFile(int folder, const std::string& name, int fd) {
  struct stat named, open;
  return fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

void RemoveLeftoverTemps(int folder, const std::string& name) {
  std::vector<std::string> found;
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    if (IsTempNameOf(entry->d_name, name)) found.emplace_back(entry->d_name);
  }
  closedir(dir);
  for (const std::string& leftover : found) {
    // Only a regular file is opened: opening a FIFO or a device put there can
    // have effects of its own. Opened for writing (as a lock for writing
    // needs), never truncated.
    struct stat status;
    if (fstatat(folder, leftover.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode))
      continue;
    const Descriptor file(openat(folder, leftover.c_str(),
                                 O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file || !NameIsFile(folder, leftover, file.get())) continue;
    // Locked, it is nobody's; and still under that name, it is the one to go.
    if (LockForWriting(file.get()) == LockResult::kLocked && NameIsFile(folder, leftover, file.get()))
      unlinkat(folder, leftover.c_str(), 0);
  }
}

void TempFile::Publish(int folder, std::string name) {
  pending_ = std::make_unique<const PendingTemp>(PendingTemp{folder, std::move(name)});
  SetPendingTemp(pending_.get());
  set_ = true;
}

int TempFile::Create(int folder, const std::string& name, mode_t mode) {
  // No signal may end the process between making the name and publishing it.
  const SignalsBlocked blocked(AllSignals());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = TempName(name);
    const int fd =
        openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Another run that took the new file for a leftover (it had no lock yet)
    // holds its lock or has removed it: that name is given up.
    if (LockForWriting(fd) == LockResult::kHeld || !NameIsFile(folder, temp, fd)) {
      close(fd);
      continue;
    }
    Publish(folder, std::move(temp));
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool TempFile::LinkAs(int folder, const std::string& name,
                      const std::function<bool(const std::string&)>& link) {
  const SignalsBlocked blocked(AllSignals());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = TempName(name);
    if (link(temp)) {
      Publish(folder, std::move(temp));
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void TempFile::Remove() {
  if (!set_) return;
  const SignalsBlocked blocked(AllSignals());
  SetPendingTemp(nullptr);
  unlinkat(pending_->folder, pending_->name.c_str(), 0);
  set_ = false;
}

void TempFile::Keep() {
  if (!set_) return;
  SetPendingTemp(nullptr);
  set_ = false;
}

}  // namespace zentrovia
