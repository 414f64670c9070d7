#include "output/output_path.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "common/cli_types.h"

namespace zentrovia {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit when resolving paths

[[noreturn]] void RefuseErrno(const std::string& path) { RefuseOutput(path, std::strerror(errno)); }

// The names of `text` between slashes, empty names and "." left out.
void PrependNames(const std::string& text, std::deque<std::string>& names) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    if (!name.empty() && name != ".") found.push_back(std::move(name));
    start = end + 1;
  }
  names.insert(names.begin(), found.begin(), found.end());
}

bool EndsAtFolder(const std::string& text) {
  return text.empty() || text.back() == '/' || text == "." || text == ".." ||
         text.ends_with("/.") || text.ends_with("/..");
}

Descriptor OpenFolder(const char* name, const std::string& path) {
  Descriptor folder(open(name, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) RefuseErrno(path);
  return folder;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `folder` is this process's (or this thread's) folder of open
// descriptors in the process file system.
bool IsOwnDescriptorFolder(int folder) {
  struct stat found, own;
  if (fstat(folder, &found) != 0) return false;
  for (const char* name : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    if (stat(name, &own) == 0 && SameFile(found, own)) return true;
  }
  return false;
}

bool ParseDescriptorNumber(const std::string& name, int& number) {
  if (name.empty() || name.size() > 9 || (name.size() > 1 && name[0] == '0')) return false;
  number = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return true;
}

OutputTarget OpenDescriptor(int number, const std::string& path) {
  OutputTarget target;
  target.kind = OutputTarget::Kind::kDescriptor;
  target.descriptor = number;
  const int flags = fcntl(number, F_GETFL);
  if (flags < 0 || fstat(number, &target.status) != 0) RefuseErrno(path);
  if ((flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_RDONLY)
    RefuseOutput(path, "the descriptor is not open for writing");
  if (S_ISDIR(target.status.st_mode)) RefuseOutput(path, "it is a directory");
  if (isatty(number)) RefuseOutput(path, number == STDOUT_FILENO ? "standard output is a terminal"
                                                           : "it is a terminal");
  return target;
}

// The rule the kernel applies where fs.protected_symlinks is set: in a sticky
// folder that everybody may write to, a link of another user could have been
// planted to make the caller write somewhere else.
// The same rule for FIFOs (fs.protected_fifos, which refuses a shell's `>`
// into one): a planted FIFO would pass the picture to its owner, or block.
bool PlantedByAnother(const struct stat& folder, const struct stat& node) {
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return shared && node.st_uid != geteuid() && node.st_uid != folder.st_uid;
}

void CheckLinkMayBeFollowed(int folder, const struct stat& link, const std::string& path) {
  struct stat status;
  if (fstat(folder, &status) != 0) RefuseErrno(path);
  if (PlantedByAnother(status, link))
    RefuseOutput(path, "a symbolic link of another user in a sticky folder open to everybody is "
                       "not followed");
}

std::string ReadLink(int link, const std::string& path) {
  std::vector<char> text(256);
  for (;;) {
    const ssize_t length = readlinkat(link, "", text.data(), text.size());
    if (length < 0) RefuseErrno(path);
    if (static_cast<std::size_t>(length) < text.size())
      return std::string(text.data(), static_cast<std::size_t>(length));
    text.resize(text.size() * 2);
  }
}

}  // namespace

void RefuseOutput(const std::string& path, const std::string& why) {
  throw UsageError{"cannot write " + Quoted(path) + ": " + why};
}

OutputTarget ResolveOutput(const std::string& path, OutputFolderCache* cache) {
  if (path == "-") return OpenDescriptor(STDOUT_FILENO, path);
  if (path.empty()) RefuseOutput(path, std::strerror(ENOENT));

  // The folder part (up to the last slash) first, then the last name.
  const std::size_t slash = path.rfind('/');
  const std::string folderText = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::optional<std::string> lastText = path.substr(folderText.size());
  Descriptor folder;
  std::deque<std::string> names;
  if (cache != nullptr && cache->folder && cache->text == folderText) {
    folder = Descriptor(fcntl(cache->folder.get(), F_DUPFD_CLOEXEC, 0));
    if (!folder) RefuseErrno(path);
    cache = nullptr;  // kept as it is
  } else {
    folder = OpenFolder(path.front() == '/' ? "/" : ".", path);
    PrependNames(folderText, names);
  }
  bool mustBeFolder = EndsAtFolder(path);
  int links = 0;
  for (;;) {
    if (names.empty() && lastText) {
      if (cache != nullptr) {
        cache->text = folderText;
        cache->folder = Descriptor(fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
      }
      PrependNames(*lastText, names);
      lastText.reset();
    }
    if (names.empty()) break;
    const std::string name = std::move(names.front());
    names.pop_front();
    const bool last = names.empty() && !lastText;
    if (name == "..") {
      Descriptor up(openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!up) RefuseErrno(path);
      folder = std::move(up);
      continue;
    }

    Descriptor node(openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!node) {
      if (errno != ENOENT || !last || mustBeFolder) RefuseErrno(path);
      OutputTarget target;
      target.kind = OutputTarget::Kind::kNewFile;
      if (fstat(folder.get(), &target.folderStatus) != 0) RefuseErrno(path);
      target.folder = std::move(folder);
      target.name = name;
      return target;
    }
    struct stat status;
    if (fstat(node.get(), &status) != 0) RefuseErrno(path);

    if (S_ISLNK(status.st_mode)) {
      if (++links > kMaxLinks) RefuseOutput(path, std::strerror(ELOOP));
      struct statfs system;
      if (fstatfs(folder.get(), &system) != 0) RefuseErrno(path);
      if (system.f_type == PROC_SUPER_MAGIC) {
        // The process file system's links lead to open files rather than
        // names: an own descriptor is written to as it is; elsewhere the
        // kernel follows the link to the folder it stands for.
        int number = -1;
        if (last && !mustBeFolder) {
          if (IsOwnDescriptorFolder(folder.get()) && ParseDescriptorNumber(name, number))
            return OpenDescriptor(number, path);
          RefuseOutput(path, "it is a link of the process file system, not a file");
        }
        Descriptor next(openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next) RefuseErrno(path);
        folder = std::move(next);
        continue;
      }
      CheckLinkMayBeFollowed(folder.get(), status, path);
      const std::string text = ReadLink(node.get(), path);
      if (text.empty()) RefuseOutput(path, std::strerror(ENOENT));
      if (last) mustBeFolder = EndsAtFolder(text);
      PrependNames(text, names);
      if (text.front() == '/') folder = OpenFolder("/", path);
      continue;
    }
    if (S_ISDIR(status.st_mode)) {
      if (last) RefuseOutput(path, "it is a directory");
      folder = std::move(node);
      continue;
    }
    if (!last || mustBeFolder) RefuseOutput(path, std::strerror(ENOTDIR));

    OutputTarget target;
    if (S_ISREG(status.st_mode)) {
      target.kind = OutputTarget::Kind::kRegularFile;
    } else if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
      target.kind = OutputTarget::Kind::kStream;
    } else if (S_ISSOCK(status.st_mode)) {
      RefuseOutput(path, "it is a socket");
    } else if (S_ISBLK(status.st_mode)) {
      RefuseOutput(path, "it is a block device");
    } else {
      RefuseOutput(path, "it is not a regular file");
    }
    if (fstat(folder.get(), &target.folderStatus) != 0) RefuseErrno(path);
    if (S_ISFIFO(status.st_mode) && PlantedByAnother(target.folderStatus, status))
      RefuseOutput(path, "a FIFO of another user in a sticky folder open to everybody is not "
                         "written to");
    target.folder = std::move(folder);
    target.name = name;
    target.status = status;
    return target;
  }
  // Every name was used up on the way: the path names a folder ("/", "a/..").
  RefuseOutput(path, "it is a directory");
}

void CheckReplaceable(const OutputTarget& target, const std::string& path) {
  if (target.kind != OutputTarget::Kind::kRegularFile) return;
  // In a sticky folder only the file's owner, the folder's owner and root may
  // rename over a file.
  const uid_t caller = geteuid();
  if ((target.folderStatus.st_mode & S_ISVTX) != 0 && caller != 0 &&
      target.status.st_uid != caller && target.folderStatus.st_uid != caller)
    RefuseOutput(path, "the file belongs to another user in a sticky folder");
  // Whether the caller may write to it, asked without opening it: a device
  // node swapped in meanwhile would be opened, with whatever that does. Then
  // the name must still lead to the file that was resolved.
  const int folder = target.folder.get();
  if (faccessat(folder, target.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
    RefuseOutput(path, std::string("it cannot be opened for writing: ") + std::strerror(errno));
  struct stat now;
  if (fstatat(folder, target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(now, target.status))
    RefuseOutput(path, "it changed while being checked");
}

}  // namespace zentrovia
