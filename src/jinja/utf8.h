// Characters of a string as the engine counts them. Strings hold UTF-8: a character is a lead byte and
// the continuation bytes its form announces, cut short at the end of the text; a stray byte stands
// alone. Everything here walks the text and allocates nothing, however long it is.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvane_tavrin::jinja {

// The byte length of the character that starts at `at` (< s.size()).
inline std::size_t utf8_char_size(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  return n <= s.size() - at ? n : s.size() - at;
}

// The number of characters, counted as the bytes that do not continue a character.
inline std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// The number of characters as utf8_char_size splits them.
inline std::size_t utf8_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < s.size(); at += utf8_char_size(s, at)) ++n;
  return n;
}

// Where character `index` starts, or s.size() when there are not that many.
inline std::size_t utf8_offset(std::string_view s, std::size_t index) {
  std::size_t at = 0;
  for (; index > 0 && at < s.size(); --index) at += utf8_char_size(s, at);
  return at;
}

// Calls `f(std::string_view character)` for each character in order.
template <class F>
void for_each_char(std::string_view s, F&& f) {
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t n = utf8_char_size(s, at);
    f(s.substr(at, n));
    at += n;
  }
}

}  // namespace orvane_tavrin::jinja
