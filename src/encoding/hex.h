// Hexadecimal digits, read and written, for both template engines' escapes.
#pragma once

namespace orvane_tavrin::encoding {

// The value of a hexadecimal digit of either case, or -1.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digit for `v` (< 16).
inline char hex_digit(unsigned v, bool upper = false) { return (upper ? "0123456789ABCDEF" : "0123456789abcdef")[v & 0xF]; }

}  // namespace orvane_tavrin::encoding
