// Byte and character helpers for template text and the string filters. Characters are UTF-8
// sequences; whitespace is the ASCII set the reference engine strips.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_tavrin::liquid::text {

// Space, tab, newline, vertical tab, form feed, carriage return.
bool is_space(char c);
bool is_whitespace(std::string_view s);

// Strips spaces and NUL bytes, as the strip filters do.
std::string_view lstrip(std::string_view s);
std::string_view rstrip(std::string_view s);
inline std::string_view strip(std::string_view s) { return rstrip(lstrip(s)); }

// Number of characters (bytes that do not continue a UTF-8 sequence).
std::size_t char_count(std::string_view s);

// Byte offset of character `index` (0 <= index <= count); the size when index is past the end.
std::size_t char_offset(std::string_view s, std::size_t index);

// The character at `index`, negative indexes counting from the end.
std::optional<std::string_view> char_at(std::string_view s, std::int64_t index);

// The characters [start, start + length) with the reference engine's String#slice rules: a
// negative start counts from the end; nullopt when start lies outside the string.
std::optional<std::string_view> char_slice(std::string_view s, std::int64_t start, std::int64_t length);

// Case mapping of ASCII and of the Latin, Greek and Cyrillic letters below U+0800; other
// characters are kept.
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);
// The first character upper case, the others lower case.
std::string capitalize(std::string_view s);

// ASCII case-insensitive three-way comparison.
int casecmp(std::string_view a, std::string_view b);

// Splits at runs of whitespace, ignoring leading and trailing whitespace; at most `limit` parts
// when limit > 0, the last one holding the unsplit rest.
std::vector<std::string_view> split_words(std::string_view s, std::size_t limit = 0);

// String#split with a literal separator: an empty separator splits into characters, " " splits
// into words, trailing empty parts are dropped.
std::vector<std::string_view> split(std::string_view s, std::string_view separator);
// At least as many as split gives, counted without building them.
std::size_t split_parts_at_most(std::string_view s, std::string_view separator);

// Replaces every occurrence (an empty needle matches before every character and at the end).
std::string replace_all(std::string_view s, std::string_view needle, std::string_view replacement);
std::string replace_first(std::string_view s, std::string_view needle, std::string_view replacement);
std::string replace_last(std::string_view s, std::string_view needle, std::string_view replacement);

}  // namespace orvane_tavrin::liquid::text
