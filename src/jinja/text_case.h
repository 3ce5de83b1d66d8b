// Letter case over UTF-8 text for the scripts prompts mostly use (ASCII, Latin-1, Latin Extended-A,
// Greek, Cyrillic); other characters are left as they are.
#pragma once

#include <string>
#include <string_view>

#include "encoding/utf8.h"

namespace orvane_tavrin::jinja {

std::string to_upper(const std::string& s);
std::string to_lower(const std::string& s);
// Python's str.capitalize(): first character upper, the rest lower.
std::string capitalize(const std::string& s);
// Upper-cases the first letter of each word and lowers the rest; a word starts after any character
// for which `is_boundary` is true (Python's str.title() passes "not a letter").
std::string title_case(const std::string& s, bool (*is_boundary)(char32_t));
bool is_letter(char32_t cp);
bool is_upper_letter(char32_t cp);
bool is_lower_letter(char32_t cp);
// Python's str.isupper() (`upper`) or str.islower(): at least one cased letter and none of the
// other case. Reads the text in place.
bool has_only_case(std::string_view s, bool upper);
// Invalid bytes decode as U+FFFD.
std::u32string decode_utf8(const std::string& s);
std::string encode_utf8(const std::u32string& s);

}  // namespace orvane_tavrin::jinja
