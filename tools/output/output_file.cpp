/*
 * Opens the picture's output according to what ResolveOutput finds: a ReplacementFile for a new or
 * regular file, a StreamOutput otherwise. Adopt gives either one a fully buffered stdio stream.
 * WriteParts flushes that stream, then writes large blocks straight to its descriptor.
 */
#include "output/output_file.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "output/interrupt.h"
#include "output/output_path.h"
#include "output/output_stream.h"
#include "output/replacement_file.h"

namespace zentrovia {
namespace {

constexpr std::size_t kStreamBuffer = std::size_t{1} << 20;

}  // namespace

void OutputFile::Adopt(int fd, const std::string& path) {
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int cause = errno;
    close(fd);
    RefuseOutput(path, std::strerror(cause));
  }
  // make_unique_for_overwrite leaves the megabyte uninitialized, since the stream reads only bytes
  // it has written.
  buffer_ = std::make_unique_for_overwrite<char[]>(kStreamBuffer);
  setvbuf(file_, buffer_.get(), _IOFBF, kStreamBuffer);
}

bool WriteParts(std::FILE* file, std::span<const std::span<const uint8_t>> parts) {
  if (std::fflush(file) != 0) return false;
  std::vector<iovec> left;
  for (const std::span<const uint8_t> part : parts) {
    if (!part.empty()) left.push_back({const_cast<uint8_t*>(part.data()), part.size()});
  }
  const int fd = fileno(file);
  std::size_t first = 0;
  while (first < left.size()) {
    // writev takes at most IOV_MAX entries per call, so a longer list goes out over several calls.
    const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
    const ssize_t written = writev(fd, left.data() + first, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // What a short write left: whole parts passed over, the rest of one.
    auto done = static_cast<std::size_t>(written);
    while (first < left.size() && done >= left[first].iov_len) done -= left[first++].iov_len;
    // For parts of 100, 50 and 200 bytes with 170 written, the loop above passes over the first
    // two and leaves 20, so the third resumes at its byte 20 with 180 left.
    if (done > 0) {
      left[first].iov_base = static_cast<uint8_t*>(left[first].iov_base) + done;
      left[first].iov_len -= done;
    }
  }
  return true;
}

std::size_t PartsBytes(std::span<const std::span<const uint8_t>> parts) {
  std::size_t bytes = 0;
  for (const std::span<const uint8_t> part : parts) bytes += part.size();
  return bytes;
}

std::unique_ptr<OutputFile> OpenOutput(const std::string& path) {
  // Installed before any temporary file can exist.
  InstallInterruptCleanup();
  OutputTarget target = ResolveOutput(path);
  switch (target.kind) {
    case OutputTarget::Kind::kNewFile:
    case OutputTarget::Kind::kRegularFile:
      return std::make_unique<ReplacementFile>(std::move(target), path);
    case OutputTarget::Kind::kStream:
    case OutputTarget::Kind::kDescriptor:
      break;
  }
  return std::make_unique<StreamOutput>(std::move(target), path);
}

}  // namespace zentrovia
