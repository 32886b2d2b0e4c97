/*
 * Keeps appended bytes in one anonymous private mapping that append enlarges through grow when the
 * free space is too small. A null data_ means no mapping and zero capacity; otherwise capacity_ is
 * the exact mapped length, which mremap and munmap rely on.
 */
#include "platform/growing_buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/huge_pages.hpp"

namespace tidewharf::platform {

namespace {

// The block grows in steps of whole huge pages, which the kernel may back
// with one huge page each where it grants them.
constexpr std::size_t kStep = std::size_t{2} << 20;

// One byte gives 2 MiB, exactly 2 MiB stays, and one byte more gives 4 MiB.
std::size_t rounded_up(std::size_t bytes) { return (bytes + kStep - 1) / kStep * kStep; }

}  // namespace

GrowingBuffer::GrowingBuffer(GrowingBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

GrowingBuffer& GrowingBuffer::operator=(GrowingBuffer&& other) noexcept {
  if (this != &other) {
    // Takes over the old block and unmaps it on leaving the scope.
    GrowingBuffer gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

GrowingBuffer::~GrowingBuffer() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
}

void GrowingBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return;
  // Subtracting cannot wrap, as size_ never exceeds capacity_; a sum that wraps is caught in grow.
  if (bytes.size() > capacity_ - size_) grow(size_ + bytes.size());
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void GrowingBuffer::grow(std::size_t needed) {
  if (needed < size_) throw std::bad_alloc();
  // Doubling keeps the number of remaps small when many little pieces arrive.
  const std::size_t capacity = rounded_up(std::max(needed, capacity_ * 2));
  void* block = data_ == nullptr
                    ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                    : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  // The members are still untouched here, so a failed growth keeps the old block and its content.
  if (block == MAP_FAILED) throw std::bad_alloc();
  ask_for_huge_pages(block, capacity);
  data_ = static_cast<char*>(block);
  capacity_ = capacity;
}

}  // namespace tidewharf::platform
