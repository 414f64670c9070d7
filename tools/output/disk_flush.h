// Brings a file that is being written to the disk while it is still being
// written. A file is made whole by an fsync before it gets its name, and that
// fsync waits until every byte is on the disk, which takes about as long as
// the file is large: done a few megabytes at a time on a thread of its own,
// while the picture is drawn, it leaves the last fsync little to wait for.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "output/output_file.h"

namespace zentrovia {

class DiskFlush {
 public:
  // For `fd`, a regular file open for writing, which must stay open until
  // Finish or the destructor.
  explicit DiskFlush(int fd) : fd_(fd) {}
  DiskFlush(const DiskFlush&) = delete;
  DiskFlush& operator=(const DiskFlush&) = delete;
  // Waits for a flush under way.
  ~DiskFlush();

  // `bytes` more were handed to the kernel. Every kStep bytes, a flush of
  // all that was written starts, unless one is still under way.
  void Written(std::size_t bytes);

  // Waits for a flush under way. Returns the error number of a flush that
  // failed, 0 if none did: a failure that a flush reports, the fsync after it
  // may no longer see.
  int Finish();

  static constexpr std::size_t kStep = std::size_t{1} << 20;

 private:
  void Loop();

  int fd_;
  uint64_t written_ = 0;     // bytes handed over in all
  uint64_t requested_ = 0;  // written_ when the latest flush was asked for
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;  // a flush is asked for or under way
  bool stopping_ = false;
  int error_ = 0;
};

// A DiskFlush for `output`'s file where its Commit waits for the disk (a
// replaced or new file), else none.
std::unique_ptr<DiskFlush> FlushFor(const OutputFile& output);

// Waits for `flush`, if any, and drops it. False, with the cause in `error`,
// when a flush failed: the file must then not be committed.
bool FinishFlush(std::unique_ptr<DiskFlush>& flush, std::string& error);

}  // namespace zentrovia
