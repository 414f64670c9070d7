// Memory for large pixel buffers, straight from the kernel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrovia {

// A buffer of at least `bytes` bytes, 64-byte aligned, whose pages the kernel
// provides on first touch: nothing is zero-filled up front (a fresh page reads
// as zero all the same). Buffers of 2 MiB and more start on a 2 MiB boundary
// and ask for transparent huge pages, which makes first touches far cheaper
// where page faults are costly. Throws std::bad_alloc when the memory cannot
// be had. With Pages::Small it never asks for huge pages: for memory of which
// only parts are ever touched, as a huge page is zero-filled whole.
class LargeBuffer {
 public:
  enum class Pages { Huge, Small };
  LargeBuffer() = default;
  explicit LargeBuffer(std::size_t bytes, Pages pages = Pages::Huge);
  ~LargeBuffer();
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void Release();

  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
};

}  // namespace zentrovia
