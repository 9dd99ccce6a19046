// What the fuzz targets share: a hard check that stops the run, and a reader that turns the
// fuzzer's input into values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace nodestamp::fuzzing {

// Aborts, so libFuzzer records the input, when an invariant does not hold.
inline void require(bool condition) {
  if (!condition) std::abort();
}

// Reads the input front to back; past its end every byte reads as 0.
class reader {
 public:
  reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  // Up to n bytes, fewer when the input ends first.
  std::string_view bytes(std::size_t n) {
    n = std::min(n, size_ - std::min(offset_, size_));
    const std::string_view out(reinterpret_cast<const char*>(data_ + offset_), n);
    offset_ += n;
    return out;
  }
  bool empty() const { return offset_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

}  // namespace nodestamp::fuzzing
