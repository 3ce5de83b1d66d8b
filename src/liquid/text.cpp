#include "liquid/text.h"

namespace orvane_tavrin::liquid::text {
namespace {

bool continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool is_strip_char(char c) { return is_space(c) || c == '\0'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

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

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += continues(c) ? 0 : 1;
  return n;
}

std::size_t char_offset(std::string_view s, std::size_t index) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (continues(s[i])) continue;
    if (chars == index) return i;
    ++chars;
  }
  return s.size();
}

std::optional<std::string_view> char_at(std::string_view s, std::int64_t index) {
  auto slice = char_slice(s, index, 1);
  if (!slice || slice->empty()) return std::nullopt;
  return slice;
}

std::optional<std::string_view> char_slice(std::string_view s, std::int64_t start, std::int64_t length) {
  const auto count = static_cast<std::int64_t>(char_count(s));
  if (start < 0) start += count;
  if (start < 0 || start > count || length < 0) return std::nullopt;
  const std::int64_t end = length > count - start ? count : start + length;
  const std::size_t from = char_offset(s, static_cast<std::size_t>(start));
  const std::size_t to = char_offset(s, static_cast<std::size_t>(end));
  return s.substr(from, to - from);
}

std::string to_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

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
    std::size_t start = 0;
    for (std::size_t i = 1; i <= s.size(); ++i) {
      if (i == s.size() || !continues(s[i])) {
        out.push_back(s.substr(start, i - start));
        start = i;
      }
    }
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

std::string replace_all(std::string_view s, std::string_view needle, std::string_view replacement) {
  std::string out;
  if (needle.empty()) {
    out.reserve(s.size() + (char_count(s) + 1) * replacement.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (!continues(s[i])) out += replacement;
      out.push_back(s[i]);
    }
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
  const std::size_t at = s.rfind(needle);
  if (at == std::string_view::npos) return std::string(s);
  std::string out(s.substr(0, at));
  out.append(replacement);
  out.append(s.substr(at + needle.size()));
  return out;
}

}  // namespace orvane_tavrin::liquid::text
