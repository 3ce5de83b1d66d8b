// Second stage, for markup: turns the tokens of an output or tag into expressions, filter chains
// and conditions. Tag parsers drive it token by token for their own syntax.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "liquid/ast.h"
#include "liquid/markup_lexer.h"

namespace orvane_tavrin::liquid {

class MarkupParser {
 public:
  MarkupParser(std::string_view markup, int line);

  bool at(MarkupToken::Kind kind, std::size_t ahead = 0) const;
  bool at_word(std::string_view word) const;
  const MarkupToken& peek(std::size_t ahead = 0) const;
  MarkupToken consume(MarkupToken::Kind expected);
  bool consume_if(MarkupToken::Kind kind);
  bool consume_word(std::string_view word);
  void expect_end();
  [[noreturn]] void fail(const std::string& message) const;
  int line() const { return line_; }

  // One expression. When `written` is given, appends the expression as the reference engine
  // spells it (`(1..3)`, `product.tags`, `'a'`), which names loops and cycles.
  Expression expression(std::string* written = nullptr);
  // An expression and its filters, up to the end of the markup; empty markup gives no expression.
  FilteredExpression filtered();
  // Comparisons joined by and/or, up to the end of the markup.
  Condition condition();

 private:
  void lookups(Expression& e, std::string* written);
  Comparison comparison();

  std::vector<MarkupToken> tokens_;
  std::size_t pos_ = 0;
  int line_;
  int depth_ = 0;
};

}  // namespace orvane_tavrin::liquid
