// Characters of UTF-8 text as both template engines count them. A character is a lead byte followed by
// the continuation bytes its form announces; any other byte (a stray continuation byte, a lead byte
// cut short) stands alone, as Python's surrogateescape and Ruby read invalid text. Everything here
// walks the text and allocates nothing, however long it is. Header-only: both engines inline it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane_tavrin::encoding {

inline bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte length of the character that starts at `at` (< s.size()).
inline std::size_t char_size(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (n > s.size() - at) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if (!is_continuation(s[at + k])) return 1;
  }
  return n;
}

inline std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < s.size(); at += char_size(s, at)) ++n;
  return n;
}

// Where character `index` starts, or s.size() when there are not that many.
inline std::size_t char_offset(std::string_view s, std::size_t index) {
  std::size_t at = 0;
  for (; index > 0 && at < s.size(); --index) at += char_size(s, at);
  return at;
}

// Calls `f(std::string_view character)` for each character in order.
template <class F>
void for_each_char(std::string_view s, F&& f) {
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t n = char_size(s, at);
    f(s.substr(at, n));
    at += n;
  }
}

// Appends one code point (at most U+10FFFF) as UTF-8.
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace orvane_tavrin::encoding
