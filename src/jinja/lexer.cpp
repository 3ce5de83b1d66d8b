#include "jinja/lexer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "jinja/error.h"
#include "encoding/hex.h"
#include "jinja/text_case.h"

namespace orvane_tavrin::jinja {
namespace {

// Byte classes, one table lookup per byte in the scanning loops.
enum : std::uint8_t { kSpace = 1, kNewline = 2, kNameStart = 4, kDigit = 8, kOperator = 16 };

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> classes{};
  for (unsigned char c : std::string_view(" \t\n\r\f\v\x1c\x1d\x1e\x1f")) classes[c] |= kSpace;
  classes['\n'] |= kNewline;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] |= kNameStart;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] |= kNameStart;
  for (int c = 0x80; c < 256; ++c) classes[c] |= kNameStart;
  classes['_'] |= kNameStart;
  for (int c = '0'; c <= '9'; ++c) classes[c] |= kDigit;
  for (unsigned char c : std::string_view("+-/*%~[](){}><=.:|,;")) classes[c] |= kOperator;
  return classes;
}
constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

// The symbol of each one-character operator.
constexpr std::array<Sym, 256> make_single_syms() {
  std::array<Sym, 256> syms{};
  const std::string_view chars = "+-*/%~<>=.,:|()[]{};";
  const Sym of[] = {Sym::Add, Sym::Sub, Sym::Mul, Sym::Div, Sym::Mod, Sym::Tilde, Sym::Lt, Sym::Gt, Sym::Assign, Sym::Dot,
                    Sym::Comma, Sym::Colon, Sym::Pipe, Sym::LParen, Sym::RParen, Sym::LBracket, Sym::RBracket, Sym::LBrace,
                    Sym::RBrace, Sym::Semicolon};
  for (std::size_t i = 0; i < chars.size(); ++i) syms[static_cast<unsigned char>(chars[i])] = of[i];
  return syms;
}
constexpr std::array<Sym, 256> kSingleSyms = make_single_syms();

// The keyword a name spells, if it is one the expression parser looks for.
Sym keyword_sym(const char* s, std::size_t n) {
  // Fixed-size comparisons, which compile to a load and a compare.
  const auto is3 = [s](const char* word) { return std::memcmp(s, word, 3) == 0; };
  const auto is4 = [s](const char* word) { return std::memcmp(s, word, 4) == 0; };
  const auto is5 = [s](const char* word) { return std::memcmp(s, word, 5) == 0; };
  switch (n) {
    case 2:
      if (s[0] == 'i') return s[1] == 'n' ? Sym::In : s[1] == 'f' ? Sym::If : s[1] == 's' ? Sym::Is : Sym::None;
      return s[0] == 'o' && s[1] == 'r' ? Sym::Or : Sym::None;
    case 3:
      return is3("not") ? Sym::Not : is3("and") ? Sym::And : Sym::None;
    case 4:
      if (is4("else")) return Sym::Else;
      if (is4("true") || is4("True")) return Sym::True;
      return is4("none") || is4("None") ? Sym::NoneWord : Sym::None;
    case 5:
      return is5("false") || is5("False") ? Sym::False : Sym::None;
    default:
      return Sym::None;
  }
}

std::uint8_t class_of(char c) { return kClasses[static_cast<unsigned char>(c)]; }
bool is_space(char c) { return class_of(c) & kSpace; }
bool is_digit(char c) { return class_of(c) & kDigit; }
bool is_name_char(char c) { return class_of(c) & (kNameStart | kDigit); }

size_t last_non_name_byte(std::string_view s) {
  size_t at = s.size();
  while (at > 0 && is_name_char(s[at - 1])) --at;
  return at == 0 ? 0 : at - 1;
}

// Newlines in [begin, end), eight bytes at a time.
[[gnu::always_inline]] inline int count_newlines(const char* begin, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  std::uint64_t count = 0;
  for (; end - begin >= 8; begin += 8) {
    std::uint64_t word;
    std::memcpy(&word, begin, 8);
    const std::uint64_t x = word ^ (kOnes * '\n');             // newline bytes become zero
    const std::uint64_t nonzero = ((x & kLow7) + kLow7) | x;  // high bit set in every nonzero byte
    count += (((~nonzero >> 7) & kOnes) * kOnes) >> 56;
  }
  for (; begin < end; ++begin) count += *begin == '\n';
  return static_cast<int>(count);
}
// "\r\n" and "\r" become "\n"; one trailing newline goes unless kept.
// The source is only copied when it has a '\r' to replace.
std::string_view normalize_source(std::string_view source, bool keep_trailing_newline, std::string& out) {
  if (source.find('\r') == std::string_view::npos) {
    if (!keep_trailing_newline && !source.empty() && source.back() == '\n') source.remove_suffix(1);
    return source;
  }
  out.reserve(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r') {
      out += '\n';
      if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
    } else {
      out += source[i];
    }
  }
  if (!keep_trailing_newline && !out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool is_high_surrogate(unsigned long cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool is_low_surrogate(unsigned long cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

// The code point of a \u or \U escape whose letter is at `at`, and the escape's length after the
// backslash; nullopt when none is there or its digits are not hexadecimal.
std::optional<std::pair<unsigned long, size_t>> unicode_escape_at(std::string_view body, size_t at) {
  if (at >= body.size() || (body[at] != 'u' && body[at] != 'U')) return std::nullopt;
  const size_t width = body[at] == 'u' ? 4 : 8;
  if (at + width >= body.size()) return std::nullopt;
  unsigned long cp = 0;
  for (size_t k = 1; k <= width; ++k) {
    const int h = encoding::hex_value(body[at + k]);
    if (h < 0) return std::nullopt;
    cp = cp * 16 + static_cast<unsigned long>(h);
  }
  return std::pair{cp, width + 1};
}

// Python's string-literal escapes; an unknown escape keeps its backslash. The text stays UTF-8: a
// surrogate pair spelled as two escapes is the one character it stands for, and a lone surrogate,
// which has no UTF-8 form, is U+FFFD.
std::string unescape(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 >= body.size()) {
      const size_t run_end = std::min(body.find('\\', i + 1), body.size());  // copied as one run
      out.append(body.data() + i, run_end - i);
      i = run_end - 1;
      continue;
    }
    const char c = body[++i];
    switch (c) {
      case '\n': break;
      case '\\': out += '\\'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case 'x': {
        const int high = i + 2 < body.size() ? encoding::hex_value(body[i + 1]) : -1;
        const int low = high < 0 ? -1 : encoding::hex_value(body[i + 2]);
        if (low < 0) {
          out += "\\x";
          break;
        }
        utf8::append_utf8(out, static_cast<char32_t>(high * 16 + low));
        i += 2;
        break;
      }
      case 'u':
      case 'U': {
        const auto escape = unicode_escape_at(body, i);
        if (!escape || escape->first > 0x10FFFF) {
          out += '\\';
          out += c;
          break;
        }
        unsigned long cp = escape->first;
        i += escape->second - 1;
        if (is_high_surrogate(cp) && i + 2 < body.size() && body[i + 1] == '\\') {
          const auto next = unicode_escape_at(body, i + 2);
          if (next && is_low_surrogate(next->first)) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (next->first - 0xDC00);
            i += 1 + next->second;
          }
        }
        utf8::append_utf8(out, is_high_surrogate(cp) || is_low_surrogate(cp) ? char32_t{0xFFFD} : static_cast<char32_t>(cp));
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          unsigned long cp = 0;
          size_t k = 0;
          while (k < 3 && i + k < body.size() && body[i + k] >= '0' && body[i + k] <= '7') {
            cp = cp * 8 + static_cast<unsigned long>(body[i + k] - '0');
            ++k;
          }
          utf8::append_utf8(out, static_cast<char32_t>(cp));
          i += k - 1;
        } else {
          out += '\\';
          out += c;
        }
    }
  }
  return out;
}

class Lexer {
 public:
  Lexer(TokenList& list, const LexOptions& options, const std::string& name)
      : list_(list), src_(list.source), opt_(options), name_(name), tokens_(list.tokens) {
    tokens_.reserve(src_.size() / 6 + 16);
  }

  void run() {
    size_t pos = 0;
    bool line_starting = true;  // the previous match ended in a newline (or this is the start)
    while (pos < src_.size()) {
      const size_t open = find_opener(pos);
      if (open == std::string_view::npos) {
        emit_data(src_.substr(pos));
        break;
      }
      const char kind = src_[open + 1];
      char sign = 0;
      if (open + 2 < src_.size() && (src_[open + 2] == '-' || src_[open + 2] == '+')) sign = src_[open + 2];
      size_t raw_end = 0;
      const bool raw = kind == '%' && match_raw_begin(open + 2 + (sign ? 1 : 0), &raw_end);
      std::string_view text = src_.substr(pos, open - pos);
      apply_left_strip(text, sign, kind != '{', line_starting);
      emit_data(text);
      line_ += count_newlines(src_.data() + pos, src_.data() + open);
      mark_line_ = line_;
      const size_t body = open + 2 + (sign ? 1 : 0);
      if (raw || kind == '#') {
        pos = raw ? lex_raw(raw_end, &line_starting) : lex_comment(body, &line_starting);
        line_ += count_newlines(src_.data() + open, src_.data() + pos);
      } else {
        pos = lex_tag(body, kind == '%', &line_starting);
      }
    }
    push(Token::Type::End, {}, mark_line_);
  }

 private:
  [[noreturn]] void error(const std::string& message, int line) {
    throw TemplateError(TemplateError::Kind::Syntax, message, name_, line);
  }

  // The next '{' that opens a tag, comment or variable.
  size_t find_opener(size_t from) const {
    const char* const begin = src_.data();
    const char* const end = begin + src_.size();
    for (const char* at = begin + from; at < end;) {
      at = static_cast<const char*>(std::memchr(at, '{', static_cast<size_t>(end - at)));
      if (!at || at + 1 == end) break;
      if (at[1] == '{' || at[1] == '%' || at[1] == '#') return static_cast<size_t>(at - begin);
      ++at;
    }
    return std::string_view::npos;
  }

  void emit_data(std::string_view text) {
    if (!text.empty()) push(Token::Type::Data, text, mark_line_);
  }

  // The "-" marker strips all whitespace before the tag; otherwise lstrip_blocks removes the blanks that
  // alone precede a block tag or comment on its line (or, with lstrip_after_tags, since the end of the
  // previous tag). Blanks are ASCII whitespace, newlines aside.
  void apply_left_strip(std::string_view& text, char sign, bool block_like, bool line_starting) const {
    if (sign == '-') {
      size_t end = text.size();
      // Indentation eight spaces at a time, then byte by byte.
      for (std::uint64_t word; end >= 8 && (std::memcpy(&word, text.data() + end - 8, 8), word == 0x2020202020202020ULL);) end -= 8;
      while (end > 0 && is_space(text[end - 1])) --end;
      text = text.substr(0, end);
    } else if (sign != '+' && opt_.lstrip_blocks && block_like) {
      const size_t nl = text.rfind('\n');
      const size_t l_pos = nl == std::string_view::npos ? 0 : nl + 1;
      const bool starts_line = l_pos > 0 || line_starting || opt_.lstrip_after_tags;
      if (starts_line && l_pos < text.size() && std::all_of(text.begin() + static_cast<long>(l_pos), text.end(), is_space)) {
        text = text.substr(0, l_pos);
      }
    }
  }

  size_t skip_spaces(size_t p) const {
    while (p < src_.size() && is_space(src_[p])) ++p;
    return p;
  }

  // skip_spaces for the scan that keeps line_: counts the newlines it passes, and steps over the
  // indentation after a newline eight spaces at a time.
  size_t skip_spaces_counting(size_t p) {
    const char* const s = src_.data();
    const size_t size = src_.size();
    for (std::uint8_t cls; p < size && ((cls = class_of(s[p])) & kSpace);) {
      ++p;
      if (!(cls & kNewline)) continue;
      ++line_;
      for (std::uint64_t word; p + 8 <= size && (std::memcpy(&word, s + p, 8), word == 0x2020202020202020ULL);) p += 8;
    }
    return p;
  }

  bool match_word(size_t p, std::string_view word) const {
    return src_.compare(p, word.size(), word) == 0 && (p + word.size() >= src_.size() || !is_name_char(src_[p + word.size()]));
  }

  // `{% raw %}` (also `-%}` which eats the whitespace after it; no trim_blocks newline here).
  bool match_raw_begin(size_t p, size_t* end) const {
    p = skip_spaces(p);
    if (p >= src_.size() || src_[p] != 'r' || !match_word(p, "raw")) return false;
    p = skip_spaces(p + 3);
    if (src_.compare(p, 3, "-%}") == 0) {
      *end = skip_spaces(p + 3);
      return true;
    }
    if (src_.compare(p, 2, "%}") == 0) {
      *end = p + 2;
      return true;
    }
    return false;
  }

  // `close` followed by '}' at p.
  bool closes_at(size_t p, char close) const { return p + 1 < src_.size() && src_[p] == close && src_[p + 1] == '}'; }

  // Length of a block-style end ("+%}", "-%}" plus whitespace, "%}" plus one newline) at p, or 0.
  size_t block_end_at(size_t p, char close) const {
    if ((src_[p] == '+' || src_[p] == '-') && closes_at(p + 1, close)) {
      if (src_[p] == '+') return 3;
      return skip_spaces(p + 3) - p;
    }
    if (closes_at(p, close)) {
      size_t n = 2;
      if (opt_.trim_blocks && p + 2 < src_.size() && src_[p + 2] == '\n') ++n;
      return n;
    }
    return 0;
  }

  size_t lex_raw(size_t p, bool* line_starting) {
    *line_starting = p > 0 && src_[p - 1] == '\n';
    for (size_t at = src_.find("{%", p); at != std::string_view::npos; at = src_.find("{%", at + 1)) {
      size_t q = at + 2;
      char sign = 0;
      if (q < src_.size() && (src_[q] == '-' || src_[q] == '+')) sign = src_[q++];
      q = skip_spaces(q);
      if (!match_word(q, "endraw")) continue;
      q = skip_spaces(q + 6);
      if (q >= src_.size()) continue;
      const size_t end_len = block_end_at(q, '%');
      if (end_len == 0) continue;
      std::string_view text = src_.substr(p, at - p);
      apply_left_strip(text, sign, true, *line_starting);
      emit_data(text);
      *line_starting = src_[q + end_len - 1] == '\n';
      return q + end_len;
    }
    error("Missing end of raw directive", line_);
  }

  size_t lex_comment(size_t p, bool* line_starting) {
    const size_t close = src_.find("#}", p);
    if (close == std::string_view::npos) error("Missing end of comment tag", line_);
    size_t end;
    if (close > p && src_[close - 1] == '-') {
      end = skip_spaces(close + 2);
    } else if (close > p && src_[close - 1] == '+') {
      end = close + 2;
    } else {
      end = close + 2;
      if (opt_.trim_blocks && end < src_.size() && src_[end] == '\n') ++end;
    }
    *line_starting = src_[end - 1] == '\n';
    return end;
  }

  // line_ is kept as the line of `p` throughout: newlines are counted as the spaces between tokens
  // are skipped (and inside string literals).
  size_t lex_tag(size_t p, bool block, bool* line_starting) {
    const int begin_line = line_;
    push(block ? Token::Type::BlockBegin : Token::Type::VariableBegin, {}, line_);
    balance_.clear();
    const char* const s = src_.data();
    const size_t size = src_.size();
    while (true) {
      p = skip_spaces_counting(p);
      if (p >= size) error(block ? "unexpected end of template, expected end of block tag" : "unexpected end of template, expected '}}'", begin_line);
      const char c = s[p];
      // Only these characters can begin the end of a tag.
      if (balance_.empty() && (c == '%' || c == '}' || c == '-' || c == '+')) {
        mark_line_ = line_;
        if (const size_t end = tag_end_at(p, block)) {
          push(block ? Token::Type::BlockEnd : Token::Type::VariableEnd, {}, mark_line_);
          *line_starting = s[end - 1] == '\n';
          return end;
        }
      }
      p = lex_operand(p);
    }
  }

  // Where the tag that may end at p ends: after "-%}" and the whitespace it strips, after "+%}", after
  // "%}" and the newline trim_blocks drops; after "-}}" and its whitespace, or after "}}". 0 when
  // no end is at p. Newlines passed are counted.
  size_t tag_end_at(size_t p, bool block) {
    const char close = block ? '%' : '}';
    const char c = src_[p];
    if (c == '-' && closes_at(p + 1, close)) return skip_spaces_counting(p + 3);
    if (block && c == '+' && closes_at(p + 1, close)) return p + 3;
    if (!closes_at(p, close)) return 0;
    if (block && opt_.trim_blocks && p + 2 < src_.size() && src_[p + 2] == '\n') {
      ++line_;
      return p + 3;
    }
    return p + 2;
  }

  size_t lex_number(size_t p) {
    const size_t start = p;
    auto digits = [&](size_t q) {
      const size_t s = q;
      while (q < src_.size() && (is_digit(src_[q]) || (src_[q] == '_' && q > s && q + 1 < src_.size() && is_digit(src_[q + 1])))) ++q;
      return q;
    };
    if (src_[p] == '0' && p + 1 < src_.size() && std::string_view("xXoObB").find(src_[p + 1]) != std::string_view::npos) {
      const int base = (src_[p + 1] == 'x' || src_[p + 1] == 'X') ? 16 : (src_[p + 1] == 'o' || src_[p + 1] == 'O') ? 8 : 2;
      size_t q = p + 2;
      std::string digits_text;
      while (q < src_.size() && (encoding::hex_value(src_[q]) >= 0 || src_[q] == '_') && (src_[q] == '_' || encoding::hex_value(src_[q]) < base)) {
        if (src_[q] != '_') digits_text += src_[q];
        ++q;
      }
      if (digits_text.empty()) error("invalid integer literal", line_);
      unsigned long long v = 0;
      for (char c : digits_text) {
        if (v > (~0ULL) / static_cast<unsigned>(base)) error("integer literal too large", line_);
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(encoding::hex_value(c));
      }
      if (v > static_cast<unsigned long long>(INT64_MAX)) error("integer literal too large", line_);
      push(Token::Type::Integer, list_.unescaped.emplace_front(std::to_string(v)));
      return q;
    }
    size_t q = digits(p);
    bool is_float = false;
    if (q + 1 < src_.size() && src_[q] == '.' && is_digit(src_[q + 1]) && !(start > 0 && src_[start - 1] == '.')) {
      q = digits(q + 1);
      is_float = true;
    }
    if (q < src_.size() && (src_[q] == 'e' || src_[q] == 'E')) {
      size_t r = q + 1;
      if (r < src_.size() && (src_[r] == '+' || src_[r] == '-')) ++r;
      if (r < src_.size() && is_digit(src_[r])) {
        q = digits(r);
        is_float = true;
      }
    }
    std::string_view text = src_.substr(start, q - start);
    if (text.find('_') != std::string_view::npos) {
      std::string clean;
      for (char c : text) {
        if (c != '_') clean += c;
      }
      text = list_.unescaped.emplace_front(std::move(clean));
    }
    push(is_float ? Token::Type::Float : Token::Type::Integer, text);
    return q;
  }

  // Inlined into the tag loop: it runs once per token.
  [[gnu::always_inline]] size_t lex_operand(size_t p) {
    const char* const s = src_.data();
    const size_t size = src_.size();
    const char c = s[p];
    const std::uint8_t cls = class_of(c);
    if (cls & kNameStart) {
      size_t q = p + 1;
      if (q < name_stop_) {
        while (is_name_char(s[q])) ++q;  // stops at name_stop_ at the latest
      } else {
        while (q < size && is_name_char(s[q])) ++q;
      }
      tokens_.push(Token{std::string_view(s + p, q - p), line_, Token::Type::Name, keyword_sym(s + p, q - p)});
      return q;
    }
    if (cls & kDigit) return lex_number(p);
    if (c == '\'' || c == '"') return lex_string(p);
    // Two-character operators: "//", "**", "==", "!=", ">=", "<=".
    if (p + 1 < size) {
      const char d = s[p + 1];
      Sym two = Sym::None;
      if (d == c) {
        two = c == '/' ? Sym::FloorDiv : c == '*' ? Sym::Pow : c == '=' ? Sym::Eq : Sym::None;
      } else if (d == '=') {
        two = c == '!' ? Sym::Ne : c == '>' ? Sym::Ge : c == '<' ? Sym::Le : Sym::None;
      }
      if (two != Sym::None) {
        tokens_.push(Token{std::string_view(s + p, 2), line_, Token::Type::Operator, two});
        return p + 2;
      }
    }
    if (!(cls & kOperator)) error("unexpected char '" + std::string(1, c) + "'", line_);
    if (c == '(' || c == '[' || c == '{') {
      balance_.push_back(c == '(' ? ')' : c == '[' ? ']' : '}');
    } else if (c == ')' || c == ']' || c == '}') {
      if (balance_.empty()) error("unexpected '" + std::string(1, c) + "'", line_);
      if (balance_.back() != c) error("unexpected '" + std::string(1, c) + "', expected '" + std::string(1, balance_.back()) + "'", line_);
      balance_.pop_back();
    }
    tokens_.push(Token{std::string_view(s + p, 1), line_, Token::Type::Operator, kSingleSyms[static_cast<unsigned char>(c)]});
    return p + 1;
  }

  // A quoted literal at p: a backslash escapes the character after it, the quote included.
  size_t lex_string(size_t p) {
    const char quote = src_[p];
    const char* const end = src_.data() + src_.size();
    const char* at = src_.data() + p + 1;
    bool escaped = false;
    const char* close;
    while (true) {
      close = static_cast<const char*>(std::memchr(at, quote, static_cast<size_t>(end - at)));
      if (!close) error("unexpected char '" + std::string(1, quote) + "'", line_);
      const char* backslash = static_cast<const char*>(std::memchr(at, '\\', static_cast<size_t>(close - at)));
      if (!backslash) break;
      escaped = true;
      at = backslash + 2;
      if (at > end) error("unexpected char '" + std::string(1, quote) + "'", line_);
    }
    const char* const open = src_.data() + p + 1;
    std::string_view body(open, static_cast<size_t>(close - open));
    if (escaped) body = list_.unescaped.emplace_front(unescape(body));
    push(Token::Type::String, body, line_);
    line_ += count_newlines(open, close);
    return static_cast<size_t>(close - src_.data()) + 1;
  }

  void push(Token::Type type, std::string_view text, int line) { tokens_.push(Token{text, line, type}); }
  void push(Token::Type type, std::string_view text) { push(type, text, line_); }

  TokenList& list_;
  const std::string_view src_;
  LexOptions opt_;
  const std::string& name_;
  TokenBuffer& tokens_;
  // The last byte of the source that cannot continue a name (or its size if none): a name that
  // starts before it ends by it, so scanning there needs no bounds check.
  const size_t name_stop_ = last_non_name_byte(src_);
  int line_ = 1;       // the line of the scanning position
  int mark_line_ = 1;  // the line where the last tag or token began, which data and the end carry
  std::vector<char> balance_;  // closing brackets still expected in the current tag
};

}  // namespace

void TokenBuffer::reserve(std::size_t n) {
  if (n <= capacity_) return;
  const Buffer bigger = take_buffer(n * sizeof(Token));
  auto* tokens = static_cast<Token*>(bigger.data);
  std::copy(data_, data_ + size_, tokens);
  give_buffer(std::exchange(storage_, bigger));
  data_ = tokens;
  capacity_ = bigger.bytes / sizeof(Token);
}

std::unique_ptr<TokenList> tokenize(std::string_view source, const LexOptions& options, const std::string& template_name) {
  auto list = std::make_unique<TokenList>();
  list->source = normalize_source(source, options.keep_trailing_newline, list->normalized);
  Lexer(*list, options, template_name).run();
  return list;
}

}  // namespace orvane_tavrin::jinja
