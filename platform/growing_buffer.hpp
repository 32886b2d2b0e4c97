#pragma once

// Bytes kept in one contiguous block as they arrive, for input of tens of
// megabytes whose size is not known before its end (a report read from a
// pipe). The block grows by moving its pages, never by copying them, so
// each byte is written once and each page is faulted in once; a large block
// asks for huge pages.

#include <cstddef>
#include <string_view>

namespace tidewharf::platform {

class GrowingBuffer {
 public:
  GrowingBuffer() = default;
  GrowingBuffer(GrowingBuffer&& other) noexcept;
  GrowingBuffer& operator=(GrowingBuffer&& other) noexcept;
  GrowingBuffer(const GrowingBuffer&) = delete;
  GrowingBuffer& operator=(const GrowingBuffer&) = delete;
  ~GrowingBuffer();

  // Throws std::bad_alloc when the block cannot grow.
  void append(std::string_view bytes);
  // Valid until the next append or the end of the buffer.
  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  void grow(std::size_t needed);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tidewharf::platform
