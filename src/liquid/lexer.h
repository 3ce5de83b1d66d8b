// First stage: splits template source into text, output (`{{ }}`) and tag (`{% %}`) tokens, and
// settles whitespace control: a `-` inside a delimiter strips the whitespace of the neighbouring
// text token. The bodies of raw, comment and doc are read untrimmed through next_raw().
#pragma once

#include <optional>
#include <string_view>

namespace orvane_tavrin::liquid {

struct Token {
  enum class Kind { Text, Output, Tag, End };
  Kind kind = Kind::End;
  std::string_view name;    // tag name ("if", "#"); empty otherwise
  std::string_view markup;  // text of a Text token, or what follows the name / sits inside `{{ }}`
  int line = 1;             // line of the token's first byte
  int markup_line = 1;      // line where the markup starts
};

// Where the parser's tokens come from: a template, or the lines of a `{% liquid %}` tag.
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual Token next() = 0;
  virtual bool is_liquid_tag() const = 0;
};

// A token exactly as written, for the bodies whose content is not parsed.
struct RawToken {
  bool end = false;
  bool tag_like = false;  // starts with `{%`, or with `{{` and ends with `%}`
  std::string_view source;
  int line = 1;
};

class TemplateLexer : public TokenSource {
 public:
  explicit TemplateLexer(std::string_view source) : source_(source) {}

  Token next() override;
  bool is_liquid_tag() const override { return false; }

  RawToken next_raw();
  // After a raw body's closing tag: whether that tag asked to strip the text that follows.
  void strip_next_text(bool strip) { strip_next_ = strip; }

 private:
  RawToken scan();
  std::size_t find_tag_end(std::size_t from) const;

  std::string_view source_;
  std::size_t pos_ = 0;
  int line_ = 1;
  // From here to the end there is no `}` and no `{%`, so an output token starting later cannot
  // end; remembering it keeps a run of unclosed `{{` linear.
  std::size_t unclosed_from_ = std::string_view::npos;
  bool strip_next_ = false;
};

// The lines of a `{% liquid %}` tag, each one a tag token.
class LiquidLines : public TokenSource {
 public:
  LiquidLines(std::string_view markup, int first_line) : rest_(markup), line_(first_line) {}
  Token next() override;
  bool is_liquid_tag() const override { return true; }

 private:
  std::string_view rest_;
  int line_;
};

// The name and preceding text of the last `{% name ... %}` inside a raw token (how the end of a
// raw or doc body is found even when it shares a token with other text).
struct TrailingTag {
  std::string_view before;
  std::string_view name;
};
std::optional<TrailingTag> trailing_tag(std::string_view raw_token);

// The name of a well-formed tag token (`{%- name ... -%}`), or nullopt.
std::optional<std::string_view> leading_tag_name(std::string_view raw_token);

// True when a complete tag token ends with `-%}`.
bool strips_after(std::string_view raw_token);

}  // namespace orvane_tavrin::liquid
