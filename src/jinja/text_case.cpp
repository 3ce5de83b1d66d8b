/*
 * Changes and checks letter case one code point at a time, over a few fixed blocks of code points.
 * upper_of and lower_of are the two maps, and is_letter and the case checks are derived from
 * whether a map moves a code point. for_each_code_point decodes UTF-8 in place, with no copy, for
 * has_only_case and decode_utf8. map_text turns pure ASCII text byte by byte and decodes anything
 * else first. capitalize and title_case decode into a code point string, map it and encode it
 * again.
 */
#include "jinja/text_case.h"

namespace orvane_tavrin::jinja {
namespace {

char32_t upper_of(char32_t c) {
  // Checked first, because the ASCII range ends at the next line and no other rule may see it.
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x178;
  // In this block upper and lower letters alternate, the lower one holding the odd code: 0x101
  // maps to 0x100, while 0x100 is returned unchanged.
  if (c >= 0x100 && c <= 0x137 && c != 0x131) return (c % 2 == 1) ? c - 1 : c;
  if (c == 0x131) return 'I';
  // In this block the parity is the other way round, so the even code is the lower letter: 0x13A
  // maps to 0x139.
  if (c >= 0x139 && c <= 0x148) return (c % 2 == 0) ? c - 1 : c;
  if (c >= 0x14A && c <= 0x177) return (c % 2 == 1) ? c - 1 : c;
  if (c >= 0x179 && c <= 0x17E) return (c % 2 == 0) ? c - 1 : c;
  // Whole runs that differ from their upper letters by a fixed offset are moved by that offset;
  // the code points left out of a run are mapped by the lines that follow it.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 37;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 63;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

char32_t lower_of(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x178) return 0xFF;
  // Mirrors upper_of: the upper letter of each pair moves one code up, so 0x100 maps to 0x101.
  if (c >= 0x100 && c <= 0x137 && c != 0x130) return (c % 2 == 0) ? c + 1 : c;
  if (c >= 0x139 && c <= 0x148) return (c % 2 == 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return (c % 2 == 0) ? c + 1 : c;
  if (c >= 0x179 && c <= 0x17E) return (c % 2 == 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}


// Calls `f(code point)` for each character until it returns false; invalid bytes give U+FFFD. Walks
// the text in place: a test of a long text must not cost a copy of it several times its size.
template <typename F>
void for_each_code_point(std::string_view s, F f) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Gives the length the lead byte announces, or 0 for a continuation byte or a lead byte that
    // is not valid.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    char32_t cp = U'\uFFFD';
    // A bad lead byte, a sequence cut short by the end of the text, or a bad continuation byte
    // each consume exactly one byte and give U+FFFD. Decoding then starts again at the next byte,
    // so "\xC3A" yields U+FFFD and then 'A'.
    if (n == 0 || i + n > s.size()) {
      n = 1;
    } else {
      char32_t decoded = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
      bool ok = true;
      for (size_t k = 1; k < n; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) ok = false;
        decoded = (decoded << 6) | (cc & 0x3F);
      }
      if (ok) {
        cp = decoded;
      } else {
        n = 1;
      }
    }
    // Stopping early lets has_only_case end at the first letter of the wrong case.
    if (!f(cp)) return;
    i += n;
  }
}

template <typename Map>
std::string map_text(const std::string& s, Map map) {
  std::string out;
  // ASCII text (nearly all of it) maps byte by byte, without decoding.
  bool ascii = true;
  for (const char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    out.resize(s.size());
    // Both maps send ASCII to ASCII, so each result fits back into the byte it came from.
    for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<char>(map(static_cast<char32_t>(s[i])));
    return out;
  }
  out.reserve(s.size());
  for (char32_t cp : decode_utf8(s)) {
    // ß upper-cases to two letters.
    if (cp == 0xDF && map(cp) == cp && map('a') == 'A') {
      out += "SS";
      continue;
    }
    utf8::append_utf8(out, map(cp));
  }
  return out;
}

}  // namespace

std::u32string decode_utf8(const std::string& s) {
  std::u32string out;
  // Each code point takes at least one byte, so the byte count is an upper bound on the number of
  // code points.
  out.reserve(s.size());
  for_each_code_point(s, [&](char32_t cp) {
    out += cp;
    return true;
  });
  return out;
}

bool has_only_case(std::string_view s, bool upper) {
  bool cased = false;
  bool other = false;
  for_each_code_point(s, [&](char32_t cp) {
    // `other` is set again for each code point, and the walk stops as soon as it is true. At the
    // end it is therefore true only when a letter of the wrong case was found. "ABC1" with upper
    // true gives true, while "" and "123" give false because no cased letter was seen.
    other = upper ? is_lower_letter(cp) : is_upper_letter(cp);
    cased = cased || (upper ? is_upper_letter(cp) : is_lower_letter(cp));
    return !other;
  });
  return cased && !other;
}

std::string encode_utf8(const std::u32string& s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) utf8::append_utf8(out, cp);
  return out;
}

// A code point is a letter when either map moves it, and also for three code points that neither
// map moves.
bool is_letter(char32_t cp) { return upper_of(cp) != cp || lower_of(cp) != cp || cp == 0xDF || cp == 0x138 || cp == 0x149; }
bool is_upper_letter(char32_t cp) { return lower_of(cp) != cp; }
// 0xDF counts as lower case even though upper_of leaves it as it is.
bool is_lower_letter(char32_t cp) { return upper_of(cp) != cp || cp == 0xDF; }

std::string to_upper(const std::string& s) { return map_text(s, upper_of); }
std::string to_lower(const std::string& s) { return map_text(s, lower_of); }

std::string capitalize(const std::string& s) {
  std::u32string cps = decode_utf8(s);
  // The text is mapped code point by code point, so the two-letter case in map_text does not apply
  // here. Empty text stays empty.
  for (size_t i = 0; i < cps.size(); ++i) cps[i] = i == 0 ? upper_of(cps[i]) : lower_of(cps[i]);
  return encode_utf8(cps);
}

std::string title_case(const std::string& s, bool (*is_boundary)(char32_t)) {
  std::u32string cps = decode_utf8(s);
  bool start = true;
  for (auto& cp : cps) {
    // A boundary character is kept as it is and makes the next character start a word: "hELLO
    // wORLD" with spaces as boundaries gives "Hello World".
    if (is_boundary(cp)) {
      start = true;
      continue;
    }
    cp = start ? upper_of(cp) : lower_of(cp);
    start = false;
  }
  return encode_utf8(cps);
}

}  // namespace orvane_tavrin::jinja
