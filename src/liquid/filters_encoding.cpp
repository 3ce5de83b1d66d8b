// HTML escaping, URL encoding and base64.
#include <algorithm>
#include <string>

#include "encoding/hex.h"
#include "liquid/error.h"
#include "liquid/filter_functions.h"
#include "liquid/value_ops.h"
#include "encoding/utf8.h"

namespace orvane_tavrin::liquid::filters {
namespace {

// This is the standard alphabet; the URL-safe form is made by substituting characters after
// encoding.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exactly these five characters are escaped. Every other character gives nullptr and is copied as
// it is.
const char* html_entity(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return nullptr;
  }
}

// True when `s` at `i` (an ampersand) starts an entity: &name; or &#digits;
bool starts_entity(std::string_view s, std::size_t i) {
  // `&amp;` and `&#39;` pass. `&#;`, `&#x27;` and `&amp` with no semicolon fail.
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    const std::size_t start = ++j;
    while (j < s.size() && is_digit(s[j])) ++j;
    return j > start && j < s.size() && s[j] == ';';
  }
  const std::size_t start = j;
  while (j < s.size() && is_alpha(s[j])) ++j;
  return j > start && j < s.size() && s[j] == ';';
}

std::string base64_encode_text(std::string_view in, bool url_safe) {
  std::string out;
  // Four characters per three-byte group, rounded up; 5 bytes reserve 8.
  out.reserve((in.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    const auto b1 = i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) : 0u;
    const auto b2 = i + 2 < in.size() ? static_cast<unsigned char>(in[i + 2]) : 0u;
    // Missing bytes of the last group are zero, and their output positions become `=`. For
    // example, `M` encodes as `TQ==`.
    const unsigned n = (b0 << 16) | (b1 << 8) | b2;
    out.push_back(kBase64[(n >> 18) & 63]);
    out.push_back(kBase64[(n >> 12) & 63]);
    out.push_back(i + 1 < in.size() ? kBase64[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < in.size() ? kBase64[n & 63] : '=');
  }
  if (url_safe) {
    // URL-safe output keeps the `=` padding.
    for (char& c : out) c = c == '+' ? '-' : (c == '/' ? '_' : c);
  }
  return out;
}

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict decoding: length a multiple of four, padding only at the end, no stray bits.
std::string base64_decode_text(std::string in, const char* filter) {
  const auto invalid = [&] { return RenderFailure(std::string("invalid base64 provided to ") + filter); };
  // Lengths that are not a multiple of four are rejected up front.
  if (in.size() % 4 != 0) throw invalid();
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (std::size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    int d[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = in[i + static_cast<std::size_t>(k)];
      // `=` counts as padding only in positions 2 and 3 of the final quartet. Any other character
      // after padding is rejected, so `ab=c` fails.
      if (c == '=' && last && k >= 2) {
        d[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) throw invalid();
      d[k] = base64_digit(c);
      if (d[k] < 0) throw invalid();
    }
    const unsigned n = (static_cast<unsigned>(d[0]) << 18) | (static_cast<unsigned>(d[1]) << 12) |
                       (static_cast<unsigned>(d[2]) << 6) | static_cast<unsigned>(d[3]);
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    if (padding < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(n & 0xFF));
    // Bits that padding should have cleared must be zero. `TQ==` decodes to `M`, but `TR==` leaves
    // a set bit and is rejected.
    if ((padding == 1 && (n & 0xFF) != 0) || (padding == 2 && (n & 0xFFFF) != 0)) throw invalid();
  }
  return out;
}

// Decoded bytes as a string value. Text stays UTF-8: each ill-formed part becomes U+FFFD, as the
// faces decode what callers pass in.
Value decoded_text(std::string bytes) {
  // Valid UTF-8 is moved as it is. Anything else gets U+FFFD replacements.
  if (utf8::is_valid(bytes)) return Value::string(std::move(bytes));
  return Value::string(utf8::decode_lossy(bytes));
}

}  // namespace

Value escape(const FilterArgs& a) {
  // Nil input stays nil instead of becoming an empty string.
  if (a.input.is_nil()) return Value();
  const TextOf text(a.input);
  const std::string_view input = text;
  const auto first_entity =
      std::find_if(input.begin(), input.end(), [](char c) { return html_entity(c) != nullptr; });
  // A string with nothing to escape is its own result, not copied.
  if (first_entity == input.end() && a.input.kind() == Value::Kind::String) return a.input;
  // Everything before the first escapable character is copied in one step.
  std::string out(input.begin(), first_entity);
  for (auto c = first_entity; c != input.end(); ++c) {
    if (const char* entity = html_entity(*c)) {
      out += entity;
    } else {
      out.push_back(*c);
    }
  }
  return Value::string(std::move(out));
}

Value escape_once(const FilterArgs& a) {
  const std::string s = to_text(a.input);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // `&amp; &` becomes `&amp; &amp;`. Unlike `escape`, nil input is not special-cased here and
    // goes through `to_text`.
    if (c == '&' && starts_entity(s, i)) {
      out.push_back(c);
    } else if (const char* entity = html_entity(c)) {
      out += entity;
    } else {
      out.push_back(c);
    }
  }
  return Value::string(std::move(out));
}

Value url_encode(const FilterArgs& a) {
  if (a.input.is_nil()) return Value();
  std::string out;
  for (char c : to_text(a.input)) {
    // The unreserved set passes through and a space becomes `+`. Every other byte becomes `%` with
    // two uppercase hex digits, so `a b/c` gives `a+b%2Fc`.
    if (is_alpha(c) || is_digit(c) || c == '_' || c == '.' || c == '-' || c == '~') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      const auto b = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(encoding::hex_digit(b >> 4, true));
      out.push_back(encoding::hex_digit(b, true));
    }
  }
  return Value::string(std::move(out));
}

Value url_decode(const FilterArgs& a) {
  if (a.input.is_nil()) return Value();
  const std::string s = to_text(a.input);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && encoding::hex_value(s[i + 1]) >= 0 &&
               encoding::hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(encoding::hex_value(s[i + 1]) * 16 + encoding::hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  // Percent escapes can produce bytes that are not UTF-8, so the result goes through lossy
  // decoding.
  return decoded_text(std::move(out));
}

Value base64_encode(const FilterArgs& a) {
  return Value::string(base64_encode_text(to_text(a.input), false));
}
Value base64_url_safe_encode(const FilterArgs& a) {
  return Value::string(base64_encode_text(to_text(a.input), true));
}

Value base64_decode(const FilterArgs& a) {
  return decoded_text(base64_decode_text(to_text(a.input), "base64_decode"));
}

Value base64_url_safe_decode(const FilterArgs& a) {
  std::string s = to_text(a.input);
  // URL-safe characters are mapped back before the strict decoder sees them.
  for (char& c : s) c = c == '-' ? '+' : (c == '_' ? '/' : c);
  // Padding is added only when none is present. A length of 6 gets two `=`; a length of 5 gets
  // three, which the decoder then rejects.
  if (s.find('=') == std::string::npos) s.append((4 - s.size() % 4) % 4, '=');
  return decoded_text(base64_decode_text(std::move(s), "base64_url_safe_decode"));
}

}  // namespace orvane_tavrin::liquid::filters
