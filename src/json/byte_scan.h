// Word-at-a-time tests for the bytes JSON text treats specially.
#pragma once

#include <cstdint>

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

}  // namespace orvane_tavrin::json
