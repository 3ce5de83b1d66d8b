// Turns template source into tokens. Every whitespace rule (trim_blocks, lstrip_blocks, the - and +
// markers, the dropped trailing newline, newline normalisation) is settled here.
#pragma once

#include <forward_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_tavrin::jinja {

struct LexOptions {
  bool trim_blocks = true;
  bool lstrip_blocks = true;
  bool keep_trailing_newline = false;
};

struct Token {
  enum class Type : unsigned char { Data, VariableBegin, VariableEnd, BlockBegin, BlockEnd, Name, String, Integer, Float, Operator, End };
  std::string_view text;  // data text, name, unescaped string, number text or operator
  int line;
  Type type;
};

// Token texts point into `source` (the normalised template) or, for string literals with escapes,
// into `unescaped`. `source` views the text given to tokenize, which must outlive the list, unless
// newlines had to be normalised: then it views `normalized`.
struct TokenList {
  std::string_view source;
  std::string normalized;
  std::forward_list<std::string> unescaped;  // nodes never move; an empty list allocates nothing
  std::vector<Token> tokens;
};

// Throws TemplateError (Syntax) with `template_name` on malformed input.
std::unique_ptr<TokenList> tokenize(std::string_view source, const LexOptions& options, const std::string& template_name);

}  // namespace orvane_tavrin::jinja
