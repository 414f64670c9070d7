/*
 * Runs fdatasync on a helper thread each time the writing thread has handed over another kStep
 * bytes. busy_, guarded by the mutex, marks a flush that was asked for or is running. Finish sets
 * stopping_ and joins the thread after any pending flush, then returns the first error.
 */
#include "output/disk_flush.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "system/helper_thread.h"

namespace zentrovia {

DiskFlush::~DiskFlush() { Finish(); }

void DiskFlush::Written(std::size_t bytes) {
  written_ += bytes;
  // With kStep at 1 MiB and writes of 300 KiB, the fourth write (1200 KiB) asks for a flush, and
  // the next request comes at 2224 KiB. While a flush is busy, requested_ stays put, so the next
  // write asks again.
  if (written_ - requested_ < kStep) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (busy_ || error_ != 0) return;  // the next step asks again
    busy_ = true;
  }
  requested_ = written_;
  if (!thread_.joinable()) {
    try {
      thread_ = StartHelperThread([this] { Loop(); });
    } catch (const std::system_error&) {
      // Without a thread the last fsync does all the work, as it would anyway.
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
      return;
    }
  }
  changed_.notify_all();
}

int DiskFlush::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void DiskFlush::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || busy_; });
    if (!busy_) break;  // stopping, nothing asked for
    lock.unlock();
    const int error = fdatasync(fd_) == 0 ? 0 : errno;
    lock.lock();
    // Only the first failure is kept; later ones do not replace it.
    if (error != 0 && error_ == 0) error_ = error;
    busy_ = false;
  }
}

std::unique_ptr<DiskFlush> FlushFor(const OutputFile& output) {
  if (!output.SyncsOnCommit()) return nullptr;
  return std::make_unique<DiskFlush>(fileno(output.file()));
}

bool FinishFlush(std::unique_ptr<DiskFlush>& flush, std::string& error) {
  const int cause = flush ? flush->Finish() : 0;
  flush.reset();
  if (cause == 0) return true;
  error = std::strerror(cause);
  return false;
}

}  // namespace zentrovia
