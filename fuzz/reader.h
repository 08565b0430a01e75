// Reads a fuzz input as a stream of little-endian fields; bytes missing at
// the end read as zero, so every input decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint64_t Bits(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{Byte()} << (8 * i);
    return v;
  }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Bits(2)); }
  std::int16_t I16() { return static_cast<std::int16_t>(Bits(2)); }
  std::int32_t I32() { return static_cast<std::int32_t>(Bits(4)); }
  std::int64_t I64() { return static_cast<std::int64_t>(Bits(8)); }
  std::string Bytes(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(Byte()));
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace fuzz
