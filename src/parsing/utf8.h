// UTF-8 helpers shared by the filter, the faces and the Liquid engine: validation, lossy decoding
// with one U+FFFD per maximal ill-formed subpart, Unicode whitespace and character counting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane_tavrin::utf8 {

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

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t char_count(std::string_view text);

// True when `offset` is a character boundary of valid UTF-8 `text` (0 and size() included).
inline bool is_char_boundary(std::string_view text, std::size_t offset) {
  return offset == 0 || offset >= text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// The bytes as a bracketed list of decimal values: "[104, 105]".
std::string debug_bytes(std::string_view bytes);

}  // namespace orvane_tavrin::utf8

namespace orvane_tavrin::utf8 {
// The offset in `original` that corresponds to `decoded_offset` in decode_lossy(original); an
// offset inside a replacement character maps to the end of the ill-formed bytes it replaced.
std::size_t original_offset(std::string_view original, std::size_t decoded_offset);
}  // namespace orvane_tavrin::utf8
