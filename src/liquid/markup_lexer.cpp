/*
 * Splits tag or output markup into a flat vector of MarkupToken views that always ends with an End
 * token. describe names each kind for error messages. Scanning is greedy and left to right.
 * Two-character comparisons are tried before one-character ones. `contains` counts only when
 * whitespace follows it. Quoted strings have no escapes. Digits are tried before identifiers.
 * Tokens point into the markup, which must outlive them.
 */
#include "liquid/markup_lexer.h"

#include <string>

#include "liquid/error.h"
#include "liquid/text.h"

namespace orvane_tavrin::liquid {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_word(char c) { return is_alpha(c) || is_digit(c); }

std::string excerpt(std::string_view s) {
  constexpr std::size_t kMax = 60;
  return s.size() <= kMax ? std::string(s) : std::string(s.substr(0, kMax)) + "...";
}

}  // namespace

std::vector<MarkupToken> tokenize_markup(std::string_view s, int line) {
  using K = MarkupToken::Kind;
  std::vector<MarkupToken> out;
  std::size_t i = 0;
  // push takes the view and advances `i` in one step, so the two cannot drift apart.
  const auto push = [&](K kind, std::size_t len) {
    out.push_back(MarkupToken{kind, s.substr(i, len)});
    i += len;
  };
  while (true) {
    while (i < s.size() && text::is_space(s[i])) ++i;
    if (i >= s.size()) break;
    const char c = s[i];
    const char n = i + 1 < s.size() ? s[i + 1] : '\0';
    // Two-character operators are tried first, so "<=" is not read as '<' followed by '='. A lone
    // '=' or '!' falls through to the default error.
    if ((c == '=' && n == '=') || (c == '!' && n == '=') || (c == '<' && n == '>') ||
        (c == '<' && n == '=') || (c == '>' && n == '=')) {
      push(K::Comparison, 2);
    } else if (c == '<' || c == '>') {
      push(K::Comparison, 1);
    } else if (s.substr(i, 8) == "contains" && i + 8 < s.size() && text::is_space(s[i + 8])) {
      push(K::Comparison, 8);
    } else if (c == '\'' || c == '"') {
      // There are no escapes: the string ends at the next matching quote, so 'it"s' is one string.
      // The token excludes both quotes.
      const std::size_t close = s.find(c, i + 1);
      if (close == std::string_view::npos) {
        throw LiquidError(ErrorKind::Syntax, line,
                          std::string("unterminated string in '") + excerpt(s) + "'");
      }
      out.push_back(MarkupToken{K::String, s.substr(i + 1, close - i - 1)});
      i = close + 1;
    } else if (is_digit(c) || (c == '-' && is_digit(n))) {
      std::size_t end = i + 1;
      while (end < s.size() && is_digit(s[end])) ++end;
      if (end + 1 < s.size() && s[end] == '.' && is_digit(s[end + 1])) {
        end += 2;
        while (end < s.size() && is_digit(s[end])) ++end;
      }
      push(K::Number, end - i);
    } else if (is_alpha(c)) {
      std::size_t end = i + 1;
      while (end < s.size() && (is_word(s[end]) || s[end] == '-')) ++end;
      if (end < s.size() && s[end] == '?') ++end;
      push(K::Identifier, end - i);
    } else if (c == '.' && n == '.') {
      push(K::DotDot, 2);
    } else {
      switch (c) {
        case '|':
          push(K::Pipe, 1);
          break;
        case '.':
          push(K::Dot, 1);
          break;
        case ':':
          push(K::Colon, 1);
          break;
        case ',':
          push(K::Comma, 1);
          break;
        case '[':
          push(K::OpenSquare, 1);
          break;
        case ']':
          push(K::CloseSquare, 1);
          break;
        case '(':
          push(K::OpenRound, 1);
          break;
        case ')':
          push(K::CloseRound, 1);
          break;
        case '?':
          push(K::Question, 1);
          break;
        case '-':
          push(K::Dash, 1);
          break;
        default:
          throw LiquidError(ErrorKind::Syntax, line,
                            std::string("unexpected character '") + c + "' in '" + excerpt(s) + "'");
      }
    }
  }
  // The End token has empty text, so a parser can always look one token past the last real one.
  out.push_back(MarkupToken{K::End, {}});
  return out;
}

const char* describe(MarkupToken::Kind kind) {
  using K = MarkupToken::Kind;
  switch (kind) {
    case K::Identifier:
      return "an identifier";
    case K::String:
      return "a string";
    case K::Number:
      return "a number";
    case K::Comparison:
      return "a comparison";
    case K::DotDot:
      return "'..'";
    case K::Dot:
      return "'.'";
    case K::Pipe:
      return "'|'";
    case K::Colon:
      return "':'";
    case K::Comma:
      return "','";
    case K::OpenSquare:
      return "'['";
    case K::CloseSquare:
      return "']'";
    case K::OpenRound:
      return "'('";
    case K::CloseRound:
      return "')'";
    case K::Question:
      return "'?'";
    case K::Dash:
      return "'-'";
    case K::End:
      return "the end of the markup";
  }
  // Reached only for a value outside the listed kinds.
  return "a token";
}

}  // namespace orvane_tavrin::liquid
