// Temporary files beside an output: their names ("<name>.tmp" and six random
// letters), the lock a writer holds on its own, and the removal of those that
// a run killed without notice (SIGKILL, a lost machine) left behind.
//
// A writer takes an open-file-description write lock (fcntl, which NFS
// carries to its server) on its temporary file and holds it until the file
// has its final name. Another run that writes the same name removes a
// leftover only once it holds that lock itself, so never a file that is
// still being written.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "output/interrupt.h"

namespace zentrovia {

// A fresh temporary name for `name`.
std::string TempName(const std::string& name);

// Whether `candidate` is one of the temporary names TempName gives `name`.
bool IsTempNameOf(std::string_view candidate, const std::string& name);

enum class LockResult {
  kLocked,       // the whole file is locked for writing by this descriptor
  kHeld,         // another open file holds a lock on it
  kUnsupported,  // the file system gives no locks
};

// Locks the file `fd` (open for writing) without waiting.
LockResult LockForWriting(int fd);

// Whether `name` in `folder` is the file open as `fd`.
bool NameIsFile(int folder, const std::string& name, int fd);

// Removes the temporary files of `name` in `folder` whose lock can be taken.
void RemoveLeftoverTemps(int folder, const std::string& name);

// A temporary file of this run, published for removal by the signal
// handlers while it has its name.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Removes the file unless it was kept.
  ~TempFile() { Remove(); }

  // Makes a new temporary file for `name` in `folder` with `mode`, locked
  // where the file system has locks: its descriptor, or -1 with errno set.
  int Create(int folder, const std::string& name, mode_t mode);
  // Gives the file `fd` a temporary name with `link` (which returns false
  // with errno set when it cannot): false with errno set when no name works.
  bool LinkAs(int folder, const std::string& name,
              const std::function<bool(const std::string&)>& link);

  bool IsSet() const { return set_; }
  const std::string& name() const { return pending_->name; }

  // Removes the file and the handlers' note of it.
  void Remove();
  // The file has taken another name: only the note goes.
  void Keep();

 private:
  void Publish(int folder, std::string name);

  // Kept while this lives, so that a handler that read it just before it was
  // withdrawn never sees it freed.
  std::unique_ptr<const PendingTemp> pending_;
  bool set_ = false;
};

}  // namespace zentrovia
