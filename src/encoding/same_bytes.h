// Equality of two texts of one size, most of them short: map keys, names and enumeration texts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvane_tavrin::encoding {

// Whether `a` and `b`, of the same size, hold the same bytes. Up to 16 bytes they are compared as two
// overlapping words inline, where a memcmp call would cost more than the comparison.
inline bool same_bytes(std::string_view a, std::string_view b) {
  const std::size_t size = a.size();
  const char* x = a.data();
  const char* y = b.data();
  const auto word = [](const char* at, auto zero) {
    decltype(zero) value;
    std::memcpy(&value, at, sizeof value);
    return value;
  };
  if (size >= 8) {
    if (size > 16) return std::memcmp(x, y, size) == 0;
    return word(x, std::uint64_t{}) == word(y, std::uint64_t{}) &&
           word(x + size - 8, std::uint64_t{}) == word(y + size - 8, std::uint64_t{});
  }
  if (size >= 4) {
    return word(x, std::uint32_t{}) == word(y, std::uint32_t{}) &&
           word(x + size - 4, std::uint32_t{}) == word(y + size - 4, std::uint32_t{});
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

}  // namespace orvane_tavrin::encoding
