// The hash of the library's own open-addressed tables of short texts (names, ids): eight bytes at a
// time, then the rest packed into one word, a fraction of the cost of the standard string hash.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvane_tavrin::encoding {

// The high bits of the last multiply, which every byte has mixed into; a table masks what it needs.
inline std::uint32_t text_hash(std::string_view text) {
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t h = n;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMix;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  for (; n > 0; ++p, --n) tail = (tail << 8) | static_cast<unsigned char>(*p);
  h = (h ^ tail) * kMix;
  return static_cast<std::uint32_t>(h >> 32);
}

}  // namespace orvane_tavrin::encoding
