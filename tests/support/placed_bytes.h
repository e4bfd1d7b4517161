// Bytes placed a chosen distance past a 16-byte boundary, in an allocation
// that ends where they end: the fast paths' twins are tried at every
// alignment, and a read or write past the end is caught by AddressSanitizer.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>

namespace testing_support {

class PlacedBytes {
  public:
    // `offset` bytes (0..15) of filler, then `bytes`.
    PlacedBytes(std::string_view bytes, std::size_t offset)
        : buffer_(static_cast<char*>(
              ::operator new[](offset + bytes.size(), std::align_val_t{kAlignment}))),
          offset_(offset),
          size_(bytes.size()) {
        std::memset(buffer_, 0x5A, offset);
        if (size_ > 0) std::memcpy(buffer_ + offset, bytes.data(), size_);
    }
    ~PlacedBytes() { ::operator delete[](buffer_, std::align_val_t{kAlignment}); }
    PlacedBytes(const PlacedBytes&) = delete;
    PlacedBytes& operator=(const PlacedBytes&) = delete;

    char* data() { return buffer_ + offset_; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {buffer_ + offset_, size_}; }

  private:
    static constexpr std::size_t kAlignment = 16;
    char* buffer_;
    std::size_t offset_;
    std::size_t size_;
};

}  // namespace testing_support
