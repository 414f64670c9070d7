/*
 * Maps private anonymous memory for a buffer and unmaps it when the buffer is released, destroyed
 * or overwritten by a move. The object keeps the whole mapping for munmap and, apart from it, the
 * usable start and the requested byte count, which may differ when the start is moved to a
 * huge-page boundary. Moves hand all four values over and leave the source empty.
 */
#include "system/large_buffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace zentrovia {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

LargeBuffer::LargeBuffer(std::size_t bytes, Pages pages) {
  // Zero bytes make no mapping.
  if (bytes == 0) return;
  // Requests under 2 MiB get 4096-byte rounding, since a huge page could not be filled.
  const bool huge = pages == Pages::Huge && bytes >= kHugePage;
  const std::size_t size = RoundUp(bytes, huge ? kHugePage : kPage);
  if (size < bytes) throw std::bad_alloc();  // overflow
  // Room to move the start to a huge-page boundary.
  const std::size_t mappingSize = huge ? size + kHugePage : size;
  void* mapping = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  auto* start = static_cast<uint8_t*>(mapping);
  if (huge) {
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    // Example: a mapping 0x1000 past a 2 MiB boundary moves forward by 2 MiB minus 0x1000, which
    // the extra 2 MiB of the mapping covers.
    start += RoundUp(address, kHugePage) - address;
    // Only a hint: where the kernel has no huge pages at hand it gives small ones.
    madvise(start, size, MADV_HUGEPAGE);
  }
  mapping_ = mapping;
  mappingSize_ = mappingSize;
  data_ = start;
  // size_ holds the requested count, not the rounded one.
  size_ = bytes;
}

LargeBuffer::~LargeBuffer() { Release(); }

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappingSize_(std::exchange(other.mappingSize_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappingSize_ = std::exchange(other.mappingSize_, 0);
  }
  return *this;
}

void LargeBuffer::Release() {
  if (mapping_ != nullptr) munmap(mapping_, mappingSize_);
  mapping_ = nullptr;
  data_ = nullptr;
  size_ = mappingSize_ = 0;
}

}  // namespace zentrovia
