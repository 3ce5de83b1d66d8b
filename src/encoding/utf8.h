// UTF-8 text, for every layer above: validation and lossy decoding with one U+FFFD per maximal
// ill-formed subpart (the filter and the faces), Unicode whitespace, and characters as both template
// engines count them. An engine's character is a lead byte followed by the continuation bytes its
// form announces; any other byte (a stray continuation byte, a lead byte cut short) stands alone, as
// Python's surrogateescape and Ruby read invalid text. The engines' walks are inline and allocate
// nothing, however long the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane_tavrin::utf8 {

inline bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the longest prefix of `text` that is ASCII.
std::size_t ascii_prefix_length(std::string_view text);

// Length of the longest prefix of `text` that is well-formed UTF-8, starting the check at `from`
// (which must be a character boundary of an already valid prefix).
std::size_t valid_prefix_length(std::string_view text, std::size_t from = 0);

inline bool is_valid(std::string_view text) { return valid_prefix_length(text) == text.size(); }

// Bytes at the end of `text` that begin a character whose other bytes are missing (0 to 3): the
// rest of that character may still arrive.
std::size_t incomplete_suffix_length(std::string_view text);

// Decodes `text`, replacing each maximal ill-formed subpart with U+FFFD.
std::string decode_lossy(std::string_view text);

// The Unicode White_Space property.
bool is_whitespace(char32_t c);

// Bytes of leading / trailing whitespace in valid UTF-8 text.
std::size_t leading_whitespace_bytes(std::string_view text);
std::size_t trailing_whitespace_bytes(std::string_view text);

// Characters of text known to be valid UTF-8, where every byte but a continuation byte starts one:
// char_count's answer for such text, found without decoding.
std::size_t valid_char_count(std::string_view text);

// True when `offset` is a character boundary of valid UTF-8 `text` (0 and size() included).
inline bool is_char_boundary(std::string_view text, std::size_t offset) {
  return offset == 0 || offset >= text.size() || !is_continuation(text[offset]);
}

// The bytes as a bracketed list of decimal values: "[104, 105]".
std::string debug_bytes(std::string_view bytes);

// The offset in `original` that corresponds to `decoded_offset` in decode_lossy(original); an
// offset inside a replacement character maps to the end of the ill-formed bytes it replaced.
std::size_t original_offset(std::string_view original, std::size_t decoded_offset);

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

// Characters as the template engines count them, whatever the bytes (see above).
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

}  // namespace orvane_tavrin::utf8
