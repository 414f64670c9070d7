#include "output/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
}

std::unique_ptr<OutputFile> OpenOutput(const std::string& path) {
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
