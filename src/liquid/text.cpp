/*
 * Byte-level text helpers for the engine: whitespace tests and stripping, UTF-8 aware counts and
 * slices, case mapping, splitting and replacing. Positions in characters become byte offsets
 * through the utf8 helpers, and returned string_views point into the input, so they live only as
 * long as it does. Case mapping covers ASCII plus the two-byte code points of a few European
 * scripts; other bytes pass through unchanged.
 */
#include "liquid/text.h"

#include "encoding/utf8.h"

namespace orvane_tavrin::liquid::text {
namespace {

// Stripping also drops NUL bytes, which is_space does not count.
bool is_strip_char(char c) { return is_space(c) || c == '\0'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Case pairs of Latin-1, Latin Extended-A, Greek and Cyrillic: the letters of most European
// languages. All of them are two-byte UTF-8 sequences.
bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// Latin Extended-A alternates upper and lower case; `even_upper` tells which comes first.
bool alternating(char32_t c, bool& even_upper) {
  if (in(c, 0x100, 0x12F) || in(c, 0x132, 0x137) || in(c, 0x14A, 0x177)) {
    even_upper = true;
    return true;
  }
  if (in(c, 0x139, 0x148) || in(c, 0x179, 0x17E)) {
    even_upper = false;
    return true;
  }
  return false;
}

// Returns c itself when it has no upper case here. In Latin Extended-A, 0x101 is odd in a range
// whose upper cases are even, so it maps to 0x100; the final sigma 0x3C2 maps to capital sigma
// like the ordinary one.
char32_t upper_of(char32_t c) {
  bool even_upper;
  if (in(c, 0xE0, 0xFE) && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (alternating(c, even_upper)) return ((c % 2 == 0) == even_upper) ? c : c - 1;
  if (in(c, 0x3B1, 0x3C9)) return c == 0x3C2 ? 0x3A3 : c - 0x20;
  if (c == 0x3AC) return 0x386;
  if (in(c, 0x3AD, 0x3AF)) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (in(c, 0x3CD, 0x3CE)) return c - 0x3F;
  if (in(c, 0x430, 0x44F)) return c - 0x20;
  if (in(c, 0x450, 0x45F)) return c - 0x50;
  return c;
}

char32_t lower_of(char32_t c) {
  bool even_upper;
  if (in(c, 0xC0, 0xDE) && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (alternating(c, even_upper)) return ((c % 2 == 0) == even_upper) ? c + 1 : c;
  if (in(c, 0x391, 0x3A9) && c != 0x3A2) return c + 0x20;
  if (c == 0x386) return 0x3AC;
  if (in(c, 0x388, 0x38A)) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (in(c, 0x38E, 0x38F)) return c + 0x3F;
  if (in(c, 0x410, 0x42F)) return c + 0x20;
  if (in(c, 0x400, 0x40F)) return c + 0x50;
  return c;
}

// Maps the case of every character; `first` maps the first character, `rest` the others. Bytes
// that are not ASCII or a two-byte sequence are copied as they are.
std::string map_case(std::string_view s, bool first_upper, bool rest_upper) {
  std::string out;
  out.reserve(s.size());
  bool first = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool to_upper = first ? first_upper : rest_upper;
    const auto b = static_cast<unsigned char>(s[i]);
    // Only a lead byte 0xC2–0xDF followed by a continuation byte is decoded. Every mapped code
    // point stays below 0x800, so it re-encodes as two bytes: C3 A9 decodes to 0xE9, uppercases to
    // 0xC9 and is written as C3 89.
    if (b >= 0xC2 && b <= 0xDF && i + 1 < s.size() && utf8::is_continuation(s[i + 1])) {
      const char32_t c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      const char32_t m = to_upper ? upper_of(c) : lower_of(c);
      out.push_back(static_cast<char>(0xC0 | (m >> 6)));
      out.push_back(static_cast<char>(0x80 | (m & 0x3F)));
      ++i;
      first = false;
      continue;
    } else {
      out.push_back(to_upper ? upper(s[i]) : lower(s[i]));
    }
    // A stray continuation byte does not end the first character, so capitalize still uppercases
    // the next one.
    if (!utf8::is_continuation(s[i])) first = false;
  }
  return out;
}

}  // namespace

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_whitespace(std::string_view s) {
  for (char c : s) {
    if (!is_space(c)) return false;
  }
  return true;
}

std::string_view lstrip(std::string_view s) {
  while (!s.empty() && is_strip_char(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view rstrip(std::string_view s) {
  while (!s.empty() && is_strip_char(s.back())) s.remove_suffix(1);
  return s;
}

std::size_t char_count(std::string_view s) { return utf8::char_count(s); }

std::size_t char_offset(std::string_view s, std::size_t index) { return utf8::char_offset(s, index); }

std::optional<std::string_view> char_at(std::string_view s, std::int64_t index) {
  auto slice = char_slice(s, index, 1);
  if (!slice || slice->empty()) return std::nullopt;
  return slice;
}

// Start and length are in characters; a negative start counts from the end and a length past the
// end is cut short. For "héllo", start -2 and length 10 give start 3, end 5, and "lo". A start
// still out of range or a negative length gives nullopt.
std::optional<std::string_view> char_slice(std::string_view s, std::int64_t start, std::int64_t length) {
  const auto count = static_cast<std::int64_t>(char_count(s));
  if (start < 0) start += count;
  if (start < 0 || start > count || length < 0) return std::nullopt;
  const std::int64_t end = length > count - start ? count : start + length;
  const std::size_t from = char_offset(s, static_cast<std::size_t>(start));
  const std::size_t to = char_offset(s, static_cast<std::size_t>(end));
  return s.substr(from, to - from);
}

std::string to_upper(std::string_view s) { return map_case(s, true, true); }
std::string to_lower(std::string_view s) { return map_case(s, false, false); }
std::string capitalize(std::string_view s) { return map_case(s, true, false); }

int casecmp(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(lower(a[i]));
    const auto y = static_cast<unsigned char>(lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::vector<std::string_view> split_words(std::string_view s, std::size_t limit) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    if (i == s.size()) break;
    // With a limit, the last part is the rest of the text, inner and trailing spaces kept: "a b  c
    // " with limit 2 gives "a" and "b  c ".
    if (limit > 0 && out.size() + 1 == limit) {
      out.push_back(s.substr(i));
      break;
    }
    const std::size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::vector<std::string_view> split(std::string_view s, std::string_view separator) {
  std::vector<std::string_view> out;
  if (separator == " ") return split_words(s);
  if (separator.empty()) {
    utf8::for_each_char(s, [&](std::string_view c) { out.push_back(c); });
    return out;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(separator, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      break;
    }
    out.push_back(s.substr(start, at - start));
    start = at + separator.size();
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Counts parts without building them. For a space it is one plus each place a non-space follows a
// space, so "  a" counts 2 though split gives one word.
std::size_t split_parts_at_most(std::string_view s, std::string_view separator) {
  if (separator.empty()) return char_count(s);
  std::size_t parts = 1;
  if (separator == " ") {
    for (std::size_t i = 1; i < s.size(); ++i) parts += is_space(s[i - 1]) && !is_space(s[i]) ? 1 : 0;
    return parts;
  }
  for (std::size_t at = s.find(separator); at != std::string_view::npos; at = s.find(separator, at + separator.size())) ++parts;
  return parts;
}

std::string replace_all(std::string_view s, std::string_view needle, std::string_view replacement) {
  std::string out;
  // An empty needle puts the replacement before every character and once at the end: "ab" with "-"
  // gives "-a-b-"; the reserve is exact for that.
  if (needle.empty()) {
    out.reserve(s.size() + (char_count(s) + 1) * replacement.size());
    utf8::for_each_char(s, [&](std::string_view c) {
      out += replacement;
      out += c;
    });
    out += replacement;
    return out;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(needle, start);
    if (at == std::string_view::npos) break;
    out.append(s.substr(start, at - start));
    out.append(replacement);
    start = at + needle.size();
  }
  out.append(s.substr(start));
  return out;
}

std::string replace_first(std::string_view s, std::string_view needle, std::string_view replacement) {
  const std::size_t at = s.find(needle);
  if (at == std::string_view::npos) return std::string(s);
  std::string out(s.substr(0, at));
  out.append(replacement);
  out.append(s.substr(at + needle.size()));
  return out;
}

std::string replace_last(std::string_view s, std::string_view needle, std::string_view replacement) {
  // An empty needle matches at the end here, so the replacement is appended.
  const std::size_t at = s.rfind(needle);
  if (at == std::string_view::npos) return std::string(s);
  std::string out(s.substr(0, at));
  out.append(replacement);
  out.append(s.substr(at + needle.size()));
  return out;
}

}  // namespace orvane_tavrin::liquid::text
