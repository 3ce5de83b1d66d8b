// Word-at-a-time tests for the bytes JSON text treats specially.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvane_tavrin::json {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101u;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The bytes of `word` that must be escaped in a JSON string (a control, '"' or '\\') as their high
// bits. Borrows run only upwards, so the lowest bit set marks the first such byte exactly; later ones
// may be false alarms.
inline std::uint64_t escape_mask(std::uint64_t word) {
  const auto has_zero = [](std::uint64_t x) { return (x - kEachByte) & ~x & kHighBits; };
  const std::uint64_t control = (word - kEachByte * 0x20) & ~word & kHighBits;
  return control | has_zero(word ^ (kEachByte * '"')) | has_zero(word ^ (kEachByte * '\\'));
}

// How many bytes of `text` come before the first one that `flagged` marks. Eight at a time through
// `word_flags`, the high bits of a word's flagged bytes whose lowest is exact; the tail of a longer
// text as its last eight bytes (none of the bytes checked before is flagged); a short text byte by byte.
template <class WordFlags, class ByteFlagged>
std::size_t unflagged_prefix(std::string_view text, WordFlags word_flags, ByteFlagged flagged) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (text.size() >= 8) {
      std::uint64_t word;
      for (; i + 8 <= text.size(); i += 8) {
        std::memcpy(&word, text.data() + i, 8);
        if (const std::uint64_t flags = word_flags(word)) return i + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
      }
      if (i == text.size()) return i;
      i = text.size() - 8;
      std::memcpy(&word, text.data() + i, 8);
      if (const std::uint64_t flags = word_flags(word)) return i + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
      return text.size();
    }
  }
  while (i < text.size() && !flagged(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

}  // namespace orvane_tavrin::json
