/*
 * Cuts Liquid template source into tokens in two layers. scan() finds the extent of the next raw
 * piece (text, a `{{` output or a `{%` tag) and advances the position and line count. next()
 * validates delimiters, applies `-` whitespace control and separates tag names from markup.
 * LiquidLines produces tag tokens from the lines of a liquid tag. trailing_tag, leading_tag_name
 * and strips_after inspect raw tokens for the bodies read through next_raw(). All tokens are views
 * into the source, which must outlive them.
 */
#include "liquid/lexer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "liquid/error.h"
#include "liquid/text.h"

namespace orvane_tavrin::liquid {
namespace {

bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

int count_lines(std::string_view s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

std::string excerpt(std::string_view token) {
  constexpr std::size_t kMax = 40;
  if (token.size() <= kMax) return std::string(token);
  return std::string(token.substr(0, kMax)) + "...";
}

std::size_t skip_spaces(std::string_view s, std::size_t i) {
  while (i < s.size() && text::is_space(s[i])) ++i;
  return i;
}

// The tag name at `i`: "#" or a run of word characters; empty when there is none.
std::string_view name_at(std::string_view s, std::size_t i) {
  if (i < s.size() && s[i] == '#') return s.substr(i, 1);
  std::size_t end = i;
  while (end < s.size() && is_word(s[end])) ++end;
  return s.substr(i, end - i);
}

}  // namespace

std::size_t TemplateLexer::find_tag_end(std::size_t from) const {
  const std::size_t end = source_.find("%}", from);
  // An unterminated tag runs to the end of the source. next() then rejects it because it does not
  // end with "%}".
  return end == std::string_view::npos ? source_.size() : end + 2;
}

RawToken TemplateLexer::scan() {
  RawToken token;
  token.line = line_;
  if (pos_ >= source_.size()) {
    token.end = true;
    return token;
  }
  const std::size_t start = pos_;
  std::size_t end;
  if (starts_with(source_.substr(start), "{%")) {
    end = find_tag_end(start + 2);
    token.tag_like = true;
  } else if (starts_with(source_.substr(start), "{{")) {
    // An output token ends at the first `}` (`}}` when doubled); a `{%` inside it turns it into a
    // tag token that runs to the next `%}`; with neither, the token is the bare `{{`.
    end = start + 2;
    // The loop stops at unclosed_from_, past which no closing can exist. A run of unclosed "{{"
    // therefore never rescans the same tail.
    for (std::size_t i = start + 2; i < source_.size() && i < unclosed_from_; ++i) {
      const char c = source_[i];
      if (c == '}') {
        // A single '}' also ends the token. next() then rejects it for not ending with "}}".
        end = (i + 1 < source_.size() && source_[i + 1] == '}') ? i + 2 : i + 1;
        break;
      }
      if (c == '{' && i + 1 < source_.size() && source_[i + 1] == '%') {
        end = find_tag_end(i + 2);
        token.tag_like = true;
        break;
      }
    }
    // Nothing closed this output, so nothing from start + 2 onward can close a later one either.
    // The bare "{{" is returned and next() raises the error.
    if (end == start + 2 && !token.tag_like) unclosed_from_ = std::min(unclosed_from_, start + 2);
  } else {
    end = start;
    while (true) {
      // Text continues past a lone '{'. memchr resumes just after it until a '{' is followed by
      // '{' or '%'.
      const void* brace = std::memchr(source_.data() + end, '{', source_.size() - end);
      if (brace == nullptr) {
        end = source_.size();
        break;
      }
      end = static_cast<std::size_t>(static_cast<const char*>(brace) - source_.data());
      if (end + 1 < source_.size() && (source_[end + 1] == '{' || source_[end + 1] == '%')) break;
      ++end;
    }
  }
  token.source = source_.substr(start, end - start);
  pos_ = end;
  // Lines are counted after the token's line has been recorded, so each token carries the line of
  // its first byte.
  line_ += count_lines(token.source);
  return token;
}

RawToken TemplateLexer::next_raw() { return scan(); }

Token TemplateLexer::next() {
  while (true) {
    const RawToken raw = scan();
    Token token;
    token.line = raw.line;
    token.markup_line = raw.line;
    if (raw.end) return token;
    const std::string_view s = raw.source;
    if (starts_with(s, "{{") && !raw.tag_like) {
      // The shortest valid output is "{{}}". A token such as "{{ x }" fails here.
      if (s.size() < 4 || !ends_with(s, "}}")) {
        throw LiquidError(ErrorKind::Syntax, raw.line,
                          "output '" + excerpt(s) + "' was not properly terminated with '}}'");
      }
      std::string_view inner = s.substr(2, s.size() - 4);
      // A leading '-' is dropped from the markup. The preceding text was already right-stripped by
      // the lookahead in the text branch.
      if (!inner.empty() && inner.front() == '-') inner.remove_prefix(1);
      const bool strip_after = s.size() >= 5 && s[s.size() - 3] == '-';
      if (strip_after && !inner.empty() && inner.back() == '-') inner.remove_suffix(1);
      strip_next_ = strip_after;
      token.kind = Token::Kind::Output;
      token.markup = inner;
      return token;
    }
    if (raw.tag_like) {
      // tag_like also covers an output token that contained "{%". Such a token starts with "{{",
      // so it is rejected here.
      if (!starts_with(s, "{%") || s.size() < 4 || !ends_with(s, "%}")) {
        throw LiquidError(ErrorKind::Syntax, raw.line,
                          "tag '" + excerpt(s) + "' was not properly terminated with '%}'");
      }
      std::string_view inner = s.substr(2, s.size() - 4);
      if (!inner.empty() && inner.front() == '-') inner.remove_prefix(1);
      const bool strip_after = strips_after(s);
      if (strip_after && !inner.empty() && inner.back() == '-') inner.remove_suffix(1);
      const std::size_t name_start = skip_spaces(inner, 0);
      const std::string_view name = name_at(inner, name_start);
      if (name.empty()) throw LiquidError(ErrorKind::Syntax, raw.line, "malformed tag '" + excerpt(s) + "'");
      const std::size_t markup_start = skip_spaces(inner, name_start + name.size());
      strip_next_ = strip_after;
      token.kind = Token::Kind::Tag;
      token.name = name;
      token.markup = inner.substr(markup_start);
      // Newlines between the token's start and its markup are added, so a tag whose markup begins
      // on a later line reports that line.
      token.markup_line =
          raw.line + count_lines(s.substr(0, static_cast<std::size_t>(token.markup.data() - s.data())));
      return token;
    }
    std::string_view body = s;
    // strip_next_ comes from the previous delimiter's trailing '-' and applies to this text token
    // only.
    if (strip_next_) body = text::lstrip(body);
    strip_next_ = false;
    // pos_ already points at the next "{{" or "{%". A '-' right after it asks to strip this text's
    // trailing whitespace.
    if (pos_ + 2 < source_.size() && source_[pos_ + 2] == '-') body = text::rstrip(body);
    // Text that stripping leaves empty produces no token, and scanning continues.
    if (body.empty()) continue;
    token.kind = Token::Kind::Text;
    token.markup = body;
    return token;
  }
}

Token LiquidLines::next() {
  while (!rest_.empty()) {
    const std::size_t newline = rest_.find('\n');
    const std::string_view line = rest_.substr(0, newline);
    rest_ = newline == std::string_view::npos ? std::string_view() : rest_.substr(newline + 1);
    const int line_number = line_++;
    const std::size_t name_start = skip_spaces(line, 0);
    // Blank lines produce no token but still advance the line number.
    if (name_start == line.size()) continue;
    const std::string_view name = name_at(line, name_start);
    if (name.empty()) {
      throw LiquidError(ErrorKind::Syntax, line_number,
                        "expected a tag name in liquid tag line '" + excerpt(line.substr(name_start)) + "'");
    }
    Token token;
    token.kind = Token::Kind::Tag;
    token.name = name;
    token.markup = text::rstrip(line.substr(skip_spaces(line, name_start + name.size())));
    token.line = line_number;
    token.markup_line = line_number;
    return token;
  }
  // Once the lines run out, an End token carries the line after the last one.
  Token end;
  end.line = line_;
  end.markup_line = line_;
  return end;
}

std::optional<TrailingTag> trailing_tag(std::string_view raw) {
  if (raw.size() < 4 || !ends_with(raw, "%}")) return std::nullopt;
  const std::size_t limit = raw.size() - 2;  // the closing `%}`
  // The search starts at limit - 2, so the "{%" found cannot share a byte with the closing "%}".
  std::size_t at = raw.rfind("{%", limit - 2);
  while (at != std::string_view::npos) {
    std::size_t i = at + 2;
    if (i < limit && raw[i] == '-') ++i;
    while (i < limit && text::is_space(raw[i])) ++i;
    std::size_t end = i;
    while (end < limit && is_word(raw[end])) ++end;
    // Going backward, the first "{%" followed by a word name wins. A "{%" without a name is passed
    // over in favour of an earlier one.
    if (end > i) return TrailingTag{raw.substr(0, at), raw.substr(i, end - i)};
    // Stopping at 0 keeps at - 1 from wrapping around.
    if (at == 0) break;
    at = raw.rfind("{%", at - 1);
  }
  return std::nullopt;
}

std::optional<std::string_view> leading_tag_name(std::string_view raw) {
  if (raw.size() < 4 || !starts_with(raw, "{%") || !ends_with(raw, "%}")) return std::nullopt;
  const std::string_view inner = raw.substr(2, raw.size() - 4);
  // Only word characters form the name here, so unlike name_at, a "#" tag yields nullopt.
  std::size_t i = (!inner.empty() && inner[0] == '-') ? 1 : 0;
  i = skip_spaces(inner, i);
  std::size_t end = i;
  while (end < inner.size() && is_word(inner[end])) ++end;
  if (end == i) return std::nullopt;
  return inner.substr(i, end - i);
}

bool strips_after(std::string_view raw) { return raw.size() >= 5 && ends_with(raw, "-%}"); }

}  // namespace orvane_tavrin::liquid
